/*
 * Serves the simulated instrument to one client over TCP or a pseudo-terminal, with line faults
 * added on top of the simulator's own. Run waits for input or for the earliest queued reply,
 * passes listener readiness to Accept and stream readiness to ReadClient, then sends whatever is
 * due through SendDue. ReadClient feeds bytes to the scanner and hands each whole request to
 * HandleRequest, which gets a reply from the simulator, damages or delays it by chance and queues
 * it. The client, scanner and reply queue are shared state, and CloseClient resets the last two
 * together. Every random draw comes from one splitmix64 state, so a seed repeats a fault pattern
 * for the same sequence of requests.
 */
#include "simulator/csimserver.h"

#include "simulator/usimrandom.h"

#include <algorithm>
#include <thread>

namespace qm {

// The seed is multiplied and offset before use, so the server's stream does not start from the raw
// seed value.
CSimServer::CSimServer(CQm4750Sim& sim, _sSimServerFaults faults, std::uint64_t seed)
    : m_sim(sim), m_faults(faults), m_rng(seed * 0x9E3779B97F4A7C15ULL + 0x6A09E667F3BCC909ULL) {}

CSimServer::~CSimServer() {
    // On a pseudo-terminal CloseClient leaves the master open, so only the scanner and the queue
    // are reset here.
    CloseClient();
}

_sSimServerStats CSimServer::GetStats() const {
    _sSimServerStats stats = m_stats;
    // The skipped-byte count is kept by the scanner, so it is copied in each time the stats are
    // read.
    stats.SkippedBytes = m_scanner.GetSkippedBytes();
    return stats;
}

CResult CSimServer::Listen(const std::string& host, std::uint16_t port) {
    std::string error;
    if (!m_listener.Listen(host, port, error))
        return CResult::Failure(error);
    // Read back from the listener because with port 0 the system picks the port.
    m_port = m_listener.Port();
    return CResult::Success();
}

CResult CSimServer::OpenPty(std::string& path) {
    std::string error;
    if (!Platform::OpenPseudoTerminal(m_client, m_ptySlave, path, error))
        return CResult::Failure(error);
    // From now on CloseClient keeps m_client open, and a read error makes ReadClient sleep instead
    // of dropping the client.
    m_isPty = true;
    return CResult::Success();
}

void CSimServer::Accept() {
    Platform::CByteStream client;
    if (!m_listener.Accept(client))
        return;
    // The old client's unread bytes and unsent replies go with it, so none reach the new client. A
    // failed Accept keeps the current client.
    CloseClient();
    m_client = std::move(client);
    ++m_stats.Connections;
}

void CSimServer::CloseClient() {
    if (!m_isPty)
        m_client.Close();
    m_scanner.Clear();
    m_pending.clear();
}

void CSimServer::Run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        // At most 100 ms, so stop is checked that often. With a queued reply the wait shrinks to
        // its due time: due in 30 ms gives 30, overdue by 5 ms gives 0.
        int waitMs = 100;
        if (!m_pending.empty()) {
            const auto due =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_pending.front().Due - Clock::now())
                    .count();
            waitMs = static_cast<int>(std::clamp<long long>(due, 0, waitMs));
        }
        const int ready = Platform::WaitForInput(&m_listener, &m_client, waitMs);
        if (ready < 0)
            break;
        if (ready & Platform::kListenerReady)
            Accept();
        else if (ready & Platform::kStreamReady)
            ReadClient();
        // Runs on time-outs too, so delayed replies leave once due even with no new input.
        SendDue();
    }
}

void CSimServer::ReadClient() {
    std::uint8_t chunk[1024];
    const long long n = m_client.Read(chunk, sizeof(chunk));
    if (n == 0)
        return;
    if (n < 0) {
        if (!m_isPty)
            CloseClient();
        else // no client on the terminal; nothing to do but wait
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    m_scanner.Feed(chunk, static_cast<std::size_t>(n));
    _sStreamFrame request;
    // IsOpen is checked before each request because a failed write in HandleRequest closes the
    // client and clears the scanner.
    while (m_client.IsOpen() && m_scanner.Next(request))
        HandleRequest(request);
}

void CSimServer::HandleRequest(const _sStreamFrame& request) {
    ++m_stats.Requests;
    const Clock::time_point now = Clock::now();
    // The stall starts once, on the first request past StallAfter: with StallAfter 3, requests 1
    // to 3 are answered and the 4th starts it. StallForMs -1 makes the end the clock's maximum;
    // otherwise answers resume afterwards and m_stallStarted keeps the stall from restarting.
    if (m_faults.StallAfter >= 0 && !m_stallStarted &&
        m_stats.Requests > static_cast<std::uint64_t>(m_faults.StallAfter)) {
        m_stallStarted = true;
        m_stallEnd = m_faults.StallForMs < 0 ? Clock::time_point::max()
                                             : now + std::chrono::milliseconds(m_faults.StallForMs);
    }
    if (m_stallStarted && now < m_stallEnd) {
        ++m_stats.Unanswered; // a hung instrument carries nothing out
        return;
    }

    // One instrument fault per reply: a second one would wait for a later request (and pile up at
    // high rates). A payload under a wrong id is never read, so the wrong id may hide it.
    const bool wrongId = Chance(m_faults.WrongIdRate);
    // Both chances are drawn on every request, so the random stream advances the same way
    // whichever fault wins; a wrong id takes precedence.
    const bool badPayload = Chance(m_faults.BadPayloadRate);
    if (wrongId)
        m_sim.InjectFault(sfWrongId, 1);
    else if (badPayload)
        m_sim.InjectFault(sfGarbled, 1);
    _sSimReply reply;
    if (!m_sim.HandleFrame(request.Id, request.Length, request.Payload.data(), reply)) {
        ++m_stats.Unanswered;
        return;
    }

    Pending out;
    if (Chance(m_faults.GarbageRate)) {
        // Example: a draw of 37 gives 1 + 37 % 16 = 6 garbage bytes. frameStart then marks where
        // the frame begins, so garbling and dropping touch only frame bytes.
        const std::size_t garbage = 1 + Random() % 16;
        for (std::size_t i = 0; i < garbage; ++i)
            out.Bytes.push_back(static_cast<std::uint8_t>(Random()));
    }
    const std::size_t frameStart = out.Bytes.size();
    EncodeStreamReply(request.Seq, reply.StatusA, reply.StatusB, reply.Id, reply.Length, reply.Payload.data(),
                      out.Bytes);
    const std::size_t frameSize = out.Bytes.size() - frameStart;
    if (Chance(m_faults.GarbleRate))
        out.Bytes[frameStart + Random() % frameSize] ^= static_cast<std::uint8_t>(1 + Random() % 255);
    if (Chance(m_faults.DropRate))
        out.Bytes.erase(out.Bytes.begin() + static_cast<std::ptrdiff_t>(frameStart + Random() % frameSize));

    out.Due = now;
    // DelayRate defaults to 1, so a positive DelayMs alone delays every reply.
    if (m_faults.DelayMs > 0 && Chance(m_faults.DelayRate))
        out.Due = now + std::chrono::milliseconds(m_faults.DelayMs);
    // Replies leave in the order of their requests, as from the instrument.
    if (!m_pending.empty())
        out.Due = std::max(out.Due, m_pending.back().Due);
    m_pending.push_back(std::move(out));
    ++m_stats.Replies;
    // A reply with no delay and nothing queued ahead of it leaves within this call.
    SendDue();
}

void CSimServer::SendDue() {
    const Clock::time_point now = Clock::now();
    // Due times never decrease along the queue, so the first reply not yet due ends the loop.
    while (!m_pending.empty() && m_pending.front().Due <= now && m_client.IsOpen()) {
        // A failed write drops the client and with it every queued reply.
        if (!WriteAll(m_pending.front().Bytes)) {
            CloseClient();
            return;
        }
        m_pending.pop_front();
    }
}

bool CSimServer::WriteAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    int waits = 0;
    while (sent < bytes.size()) {
        const long long n = m_client.Write(bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // Up to 10 zero-byte writes, each followed by a wait of up to 100 ms, so about a second; a
        // negative result ends at once.
        if (n == 0 && waits++ < 10) {
            m_client.WaitWritable(100);
            continue;
        }
        // Nobody reads: on a terminal the reply is dropped (a client that opens it later purges
        // stale input anyway); a TCP client that reads nothing for a second is gone.
        return m_isPty;
    }
    return true;
}

bool CSimServer::Chance(double rate) {
    // Rates at or beyond the bounds decide without a draw and leave the random stream untouched.
    // Otherwise, at 0.25 the chance holds for draws below 1073741824.
    if (rate <= 0.0)
        return false;
    if (rate >= 1.0)
        return true;
    return static_cast<double>(Random()) / 4294967296.0 < rate;
}

std::uint32_t CSimServer::Random() {
    // The upper 32 bits of the splitmix64 output.
    return static_cast<std::uint32_t>(SplitMix64(m_rng) >> 32);
}

} // namespace qm
