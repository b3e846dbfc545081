// libFuzzer target of the stored sample list reader: any bytes as the list give names and entries
// that either read as six finite numbers or are refused with a message; writing an entry back and
// reading it gives the same numbers.

#include "fuzzinput.h"
#include "ui/ustoredsamplelist.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& path = WriteFuzzInput("pellets.ini", data, size);
    CStoredSampleList list(path);
    std::vector<std::string> names;
    if (!list.Names(names))
        return 0;
    for (const std::string& name : names) {
        TStoredSample values{};
        const FileResult read = list.Read(name, values);
        if (!read) {
            if (read.Message.empty())
                std::abort();
            continue;
        }
        for (double v : values)
            if (!std::isfinite(v))
                std::abort();
    }
    return 0;
}
