/*
 * Writes a file by filling a temporary file beside it and renaming that over the target, and reads
 * whole files up to a size limit. CAtomicWriter is used as Open, then any number of Write calls,
 * then Commit. A failed Write, a failed Commit or a destroyed writer removes the temporary, so the
 * target changes only by the final rename. Temporaries are named ".NAME.PID.N.tmp" in the target's
 * folder, and each successful Commit removes those left by processes that are no longer running.
 * CInputFile gives a reason for each kind of refusal and reads in chunks, which ReadWholeFile uses
 * to read one byte past its limit.
 */
#include "base/uatomicfile.h"

#include "platform/uprocess.h"

#include <algorithm>
#include <atomic>

namespace qm {

namespace {
std::string Describe(const std::filesystem::path& path, const char* what, const std::string& reason) {
    return std::string(what) + " " + path.string() + ": " + reason;
}

std::string TemporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

// Creates a new file beside target for writing, under a name no other writer uses.
bool CreateTemporaryBeside(Platform::CFile& file, const std::filesystem::path& folder,
                           const std::filesystem::path& target, std::filesystem::path& temp) {
    // The counter is shared by every writer in this process, and the PID separates processes, so
    // writers in flight never pick the same name; a name that already exists moves on to the next
    // number.
    static std::atomic<unsigned> counter{0};
    const std::string prefix = TemporaryPrefix(target) + std::to_string(Platform::ProcessId()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder / (prefix + std::to_string(counter++) + ".tmp");
        bool existed = false;
        // Only a clash with an existing file is retried. Any other failure ends here with false,
        // and so do 100 clashes in a row.
        if (file.CreateNew(temp, existed) || !existed)
            return file.IsOpen();
    }
    return false;
}
// Temporary files of target left by writers that were killed before their rename
// (".NAME.PID.N.tmp" with PID no longer running) are removed; those of a living process are its own.
void RemoveLeftoverTemporaries(const std::filesystem::path& folder, const std::filesystem::path& target) {
    const std::string prefix = TemporaryPrefix(target);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Example: for target "data.bin" the prefix is ".data.bin.", and ".data.bin.1234.5.tmp"
        // leaves rest "1234.5", which gives PID 1234.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // PID, a dot, a counter: nothing else is ours.
        const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const std::size_t dot = rest.find('.');
        // The PID must have at most nine digits, so stoul stays within 32 bits. Digits with a
        // single dot and non-empty parts on both sides mean stoul cannot throw.
        if (dot == 0 || dot == std::string::npos ||
            rest.find_first_not_of("0123456789.") != std::string::npos ||
            rest.find('.', dot + 1) != std::string::npos || dot + 1 == rest.size() || dot > 9)
            continue;
        const auto pid = static_cast<std::uint32_t>(std::stoul(rest.substr(0, dot)));
        // Temporaries of this process are skipped, since another writer here may still be filling
        // one.
        if (pid == Platform::ProcessId() || Platform::ProcessMayRun(pid))
            continue;
        std::error_code ignored;
        // Removal errors are ignored; the sweep runs again after the next successful Commit.
        std::filesystem::remove(it->path(), ignored);
    }
}
} // namespace

CAtomicWriter::~CAtomicWriter() {
    Abandon();
}

void CAtomicWriter::Abandon() {
    // Once Commit has closed the file there is nothing to undo, so a committed result is never
    // removed here.
    if (!m_file.IsOpen())
        return;
    m_file.Close();
    Platform::RemoveFile(m_temp);
}

FileResult CAtomicWriter::Open(const std::filesystem::path& target) {
    Abandon();
    m_target = target;
    // A bare name such as "out.ini" gets "." as its folder, so the temporary always sits in the
    // same folder as the target it is renamed over.
    m_folder = target.has_parent_path() ? target.parent_path() : ".";
    if (!CreateTemporaryBeside(m_file, m_folder, target, m_temp))
        return FileResult::Failure(Describe(target, "Cannot create a file beside", m_file.Error()));
    return FileResult::Success();
}

FileResult CAtomicWriter::Write(std::string_view bytes) {
    if (!m_file.IsOpen())
        return FileResult::Failure("Cannot write " + m_target.string() + ": it is not open");
    if (!m_file.WriteAll(bytes)) {
        const FileResult failed = FileResult::Failure(Describe(m_target, "Cannot write", m_file.Error()));
        // After a failed write the temporary is dropped, and later Write or Commit calls report
        // "not open" until Open is called again.
        Abandon();
        return failed;
    }
    return FileResult::Success();
}

FileResult CAtomicWriter::Commit() {
    if (!m_file.IsOpen())
        return FileResult::Failure("Cannot write " + m_target.string() + ": it is not open");
    std::string message;
    // A file that is replaced keeps its permissions.
    if (!m_file.CopyPermissionsFrom(m_target))
        message = Describe(m_target, "Cannot set the permissions of", m_file.Error());
    // Each step runs only while no earlier step has failed. Close is the exception: it is always
    // attempted so the handle is released. The first failure is the one reported.
    if (message.empty() && !m_file.Flush())
        message = Describe(m_target, "Cannot flush", m_file.Error());
    if (!m_file.Close() && message.empty())
        message = Describe(m_target, "Cannot close", m_file.Error());
    std::string reason;
    if (message.empty() && !Platform::RenameOver(m_temp, m_target, reason))
        message = Describe(m_target, "Cannot replace", reason);
    if (!message.empty()) {
        // The file is already closed here, so Abandon would skip it; the temporary has to be
        // removed directly.
        Platform::RemoveFile(m_temp);
        return FileResult::Failure(message);
    }
    // Leftovers of other processes are swept only after the target has been replaced.
    RemoveLeftoverTemporaries(m_folder, m_target);
    return FileResult::Success();
}

FileResult WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    CAtomicWriter writer;
    if (FileResult opened = writer.Open(target); !opened)
        return opened;
    if (FileResult written = writer.Write(bytes); !written)
        return written;
    return writer.Commit();
}

FileResult CInputFile::Open(const std::filesystem::path& path) {
    m_path = path;
    // opCannotOpen and opCannotRead share one message, which depends on whether the handle opened.
    // The folder and non-regular cases leave the switch and fail with the message after it.
    switch (m_file.OpenForReading(path)) {
        case Platform::CFile::opOk:
            m_size = m_file.Size();
            return FileResult::Success();
        case Platform::CFile::opCannotOpen:
        case Platform::CFile::opCannotRead: {
            const bool open = m_file.IsOpen();
            m_reason = std::string(open ? "cannot read: " : "cannot open: ") + m_file.Error();
            return FileResult::Failure(Describe(path, open ? "Cannot read" : "Cannot open", m_file.Error()));
        }
        case Platform::CFile::opFolder:
            m_reason = "is a folder, not a file";
            break;
        case Platform::CFile::opNotRegular:
            m_reason = "is not a regular file (a pipe or a device)";
            break;
    }
    return FileResult::Failure(path.string() + " " + m_reason);
}

FileResult CInputFile::Read(std::string& bytes, std::size_t count) {
    char buffer[65536];
    // Appends to bytes 64 KiB at a time until count bytes are read or the file ends. Ending early
    // still counts as success.
    while (count > 0) {
        const long long got = m_file.Read(buffer, std::min(sizeof(buffer), count));
        if (got < 0)
            return FileResult::Failure(Describe(m_path, "Cannot read", m_file.Error()));
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        count -= static_cast<std::size_t>(got);
    }
    return FileResult::Success();
}

FileResult ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::size_t maxBytes) {
    CInputFile in;
    if (FileResult opened = in.Open(path); !opened)
        return opened;
    if (in.Size() > maxBytes)
        return FileResult::Failure(path.string() + " is too large (" + std::to_string(in.Size()) +
                                   " bytes; at most " + std::to_string(maxBytes) + " are read)");
    // The content is what this one handle gives until its end, whatever the size said a moment
    // before (a writer may extend the file meanwhile); one byte more than allowed is enough to know.
    std::string data;
    data.reserve(static_cast<std::size_t>(in.Size()));
    if (FileResult read = in.Read(data, maxBytes + 1); !read)
        return read;
    // Example: with maxBytes 100 and a file that grows to 150 bytes after the size check, 101
    // bytes are read and the call fails, leaving bytes untouched.
    if (data.size() > maxBytes)
        return FileResult::Failure(path.string() + " is too large (more than " + std::to_string(maxBytes) +
                                   " bytes)");
    bytes = std::move(data);
    return FileResult::Success();
}

} // namespace qm
