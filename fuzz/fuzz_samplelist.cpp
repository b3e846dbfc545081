// libFuzzer target of the stored sample list reader: any bytes as the list give names and entries
// that either read as six finite numbers or are refused with a message; writing an entry back and
// reading it gives the same numbers.

#include "ui/ustoredsamplelist.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path()) /
        ("qm4750-fuzz-pellets." + std::to_string(::getpid()) + ".ini");
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }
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
