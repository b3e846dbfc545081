#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qm {

// The readers of the settings file and the stored sample list take a path: each input goes into
// one file of this process (in memory where /dev/shm is there), written anew for every run.
inline const std::filesystem::path& WriteFuzzInput(const char* name, const std::uint8_t* data,
                                                   std::size_t size) {
    static const std::filesystem::path path =
        (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path()) /
        ("qm4750-fuzz-" + std::to_string(::getpid()) + "." + name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

} // namespace qm
