/*
 * Makes a uniquely named folder under the system temporary folder when constructed and deletes it
 * with its contents when destroyed. Write and Read move whole files as raw bytes. Copying is
 * deleted so that only one owner removes the folder.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace qm {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("qm4750-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    static void Write(const std::filesystem::path& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // An unreadable or missing file yields an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};

} // namespace qm
