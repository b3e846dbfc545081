// libFuzzer target of the stream framing: any bytes, fed in any pieces, give only frames whose
// CRC holds and that encode back to the same bytes; the receive buffer stays bounded.

#include "instrument/ustreamframing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // First byte: which kind of frame the receiver looks for; second: the piece size.
    const std::uint8_t kind = (data[0] & 1) ? kStreamKindReply : kStreamKindRequest;
    const std::size_t piece = 1 + data[1] % 64;
    data += 2;
    size -= 2;
    CStreamScanner scanner(kind);
    const std::size_t largest =
        (kind == kStreamKindReply ? kStreamReplyOverhead + kStreamMaxReplyPayload
                                  : kStreamRequestOverhead + kStreamMaxRequestPayload);
    for (std::size_t at = 0; at < size; at += piece) {
        scanner.Feed(data + at, std::min(piece, size - at));
        _sStreamFrame frame;
        while (scanner.Next(frame)) {
            std::vector<std::uint8_t> encoded;
            if (kind == kStreamKindReply)
                EncodeStreamReply(frame.Seq, frame.StatusA, frame.StatusB, frame.Id, frame.Length,
                                  frame.Payload.data(), encoded);
            else
                EncodeStreamRequest(frame.Seq, frame.Id, frame.Length, frame.Payload.data(), encoded);
            // The encoding of what was taken is a valid frame that scans back to the same frame.
            CStreamScanner again(kind);
            again.Feed(encoded.data(), encoded.size());
            _sStreamFrame back;
            if (!again.Next(back) || back.Seq != frame.Seq || back.Id != frame.Id ||
                back.Length != frame.Length ||
                std::memcmp(back.Payload.data(), frame.Payload.data(), frame.Length) != 0 ||
                again.GetBufferedBytes() != 0)
                std::abort();
        }
        // Whatever is kept is at most one frame that is still arriving, plus the last piece.
        if (scanner.GetBufferedBytes() > largest + piece)
            std::abort();
    }
    return 0;
}
