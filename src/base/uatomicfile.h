#pragma once

#include "base/uresult.h"
#include "platform/ufileio.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// The outcome of a file operation: the one result type of the core under the name file code
// has always used.
using FileResult = CResult;

// Writes a file so that a reader sees either the old file or the whole new one: Open creates a
// temporary file in the same folder, Write appends to it as the content is composed (memory stays
// small whatever the size), Commit flushes it to disk and renames it over the target. A writer
// that is not committed removes its temporary file. Every failure says why, naming the target.
class CAtomicWriter {
public:
    CAtomicWriter() = default;
    ~CAtomicWriter();
    CAtomicWriter(const CAtomicWriter&) = delete;
    CAtomicWriter& operator=(const CAtomicWriter&) = delete;

    FileResult Open(const std::filesystem::path& target);
    FileResult Write(std::string_view bytes);
    FileResult Commit();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_folder;
    std::filesystem::path m_temp;
    Platform::CFile m_file;
    void Abandon();
};

// Replaces target with bytes so that a reader sees either the old file or the whole new one:
// a temporary file in the same folder is written, flushed to disk and renamed over the target.
// A failure leaves the previous file as it was and says why.
FileResult WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// A file opened once for reading. Open refuses what is not a regular file (a folder, a FIFO, a
// device) at once, without waiting; everything judged about the file afterwards comes from this
// one handle, so a file replaced under its name meanwhile is never mixed with the new one.
class CInputFile {
public:
    CInputFile() = default;
    ~CInputFile() = default;
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    FileResult Open(const std::filesystem::path& path);
    // Why Open failed, without the file's name ("cannot open: No such file or directory").
    const std::string& Reason() const { return m_reason; }
    // The size when opened.
    std::uint64_t Size() const { return m_size; }
    // Appends up to count bytes from the read position; fewer at the end of the file.
    FileResult Read(std::string& bytes, std::size_t count);

private:
    std::filesystem::path m_path;
    std::string m_reason;
    Platform::CFile m_file;
    std::uint64_t m_size = 0;
};

// Reads a whole file. maxBytes guards against reading something absurdly large by mistake.
FileResult ReadWholeFile(const std::filesystem::path& path, std::string& bytes,
                         std::size_t maxBytes = std::size_t{1} << 30);

} // namespace qm
