#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// Files as the operating system gives them, for the atomic writer and the input file of base/:
// one handle, whole writes, a flush that reaches the disk, and a rename that replaces the target
// in one step. Every failure leaves the reason in Error() (the system's own text).
namespace Platform {

// The reason of the last failed system call of this thread, in the system's words.
std::string LastErrorText();

class CFile {
public:
    enum TOpen { opOk, opCannotOpen, opCannotRead, opFolder, opNotRegular };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Creates path for writing; fails when it exists already (existed is then true).
    bool CreateNew(const std::filesystem::path& path, bool& existed);
    // Opens path for reading without waiting for anything (a FIFO is not waited on) and refuses
    // what is not a regular file.
    TOpen OpenForReading(const std::filesystem::path& path);
    bool IsOpen() const;
    // The size when opened for reading.
    std::uint64_t Size() const { return m_size; }

    // Up to count bytes; 0 at the end of the file, -1 on a failure.
    long long Read(void* buffer, std::size_t count);
    bool WriteAll(std::string_view bytes);
    // Gives the open file the permissions of model, when model exists.
    bool CopyPermissionsFrom(const std::filesystem::path& model);
    // Flushes what was written to the disk.
    bool Flush();
    bool Close();
    const std::string& Error() const { return m_error; }

private:
    std::intptr_t m_handle = -1;
    std::uint64_t m_size = 0;
    std::string m_error;
    bool Fail();
};

// Renames from over to in one step (a reader sees one of the two files, whole) and makes the
// rename durable as far as the system allows. The reason of a failure goes to error.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
// Removes path; false when it could not be removed (absent counts as removed).
bool RemoveFile(const std::filesystem::path& path);

} // namespace Platform

} // namespace qm
