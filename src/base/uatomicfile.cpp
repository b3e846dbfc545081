#include "base/uatomicfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string Describe(const std::filesystem::path& path, const char* what) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Creates a new file beside target for writing. It is opened with mode 0666, so the process's
// umask (and a default ACL of the folder) applies just as to any other new file; reading the umask
// instead would mean setting it for a moment, which races with every other thread creating files.
std::string TemporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

int CreateTemporaryBeside(const std::filesystem::path& folder, const std::filesystem::path& target,
                          std::filesystem::path& temp) {
    static std::atomic<unsigned> counter{0};
    const std::string prefix = TemporaryPrefix(target) + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder / (prefix + std::to_string(counter++) + ".tmp");
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
// Temporary files of target left by writers that were killed before their rename
// (".NAME.PID.N.tmp" with PID no longer running) are removed; those of a living process are its own.
void RemoveLeftoverTemporaries(const std::filesystem::path& folder, const std::filesystem::path& target) {
    const std::string prefix = TemporaryPrefix(target);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // PID, a dot, a counter: nothing else is ours.
        const std::string rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos ||
            rest.find_first_not_of("0123456789.") != std::string::npos ||
            rest.find('.', dot + 1) != std::string::npos || dot + 1 == rest.size() || dot > 9)
            continue;
        const auto pid = static_cast<pid_t>(std::stol(rest.substr(0, dot)));
        if (pid == ::getpid() || (::kill(pid, 0) == 0 || errno != ESRCH))
            continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}
} // namespace

CAtomicWriter::~CAtomicWriter() {
    Abandon();
}

void CAtomicWriter::Abandon() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(m_temp.c_str());
    m_fd = -1;
}

FileResult CAtomicWriter::Open(const std::filesystem::path& target) {
    Abandon();
    m_target = target;
    m_folder = target.has_parent_path() ? target.parent_path() : ".";
    m_fd = CreateTemporaryBeside(m_folder, target, m_temp);
    if (m_fd < 0)
        return FileResult::Failure(Describe(target, "Cannot create a file beside"));
    return FileResult::Success();
}

FileResult CAtomicWriter::Write(std::string_view bytes) {
    if (m_fd < 0)
        return FileResult::Failure("Cannot write " + m_target.string() + ": it is not open");
    if (!WriteAll(m_fd, bytes)) {
        const FileResult failed = FileResult::Failure(Describe(m_target, "Cannot write"));
        Abandon();
        return failed;
    }
    return FileResult::Success();
}

FileResult CAtomicWriter::Commit() {
    if (m_fd < 0)
        return FileResult::Failure("Cannot write " + m_target.string() + ": it is not open");
    std::string message;
    // A file that is replaced keeps its permissions.
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0 && ::fchmod(m_fd, st.st_mode & 07777) != 0)
        message = Describe(m_target, "Cannot set the permissions of");
    if (message.empty() && ::fsync(m_fd) != 0)
        message = Describe(m_target, "Cannot flush");
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && message.empty())
        message = Describe(m_target, "Cannot close");
    if (message.empty() && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        message = Describe(m_target, "Cannot replace");
    if (!message.empty()) {
        ::unlink(m_temp.c_str());
        return FileResult::Failure(message);
    }
    // Make the rename itself durable; a failure here does not undo a complete file.
    const int dirFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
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

CInputFile::~CInputFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FileResult CInputFile::Open(const std::filesystem::path& path) {
    m_path = path;
    // Not blocking: a FIFO given by mistake is refused below instead of waiting for a writer.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        m_reason = std::string(m_fd < 0 ? "cannot open: " : "cannot read: ") + std::strerror(errno);
        return FileResult::Failure(Describe(path, m_fd < 0 ? "Cannot open" : "Cannot read"));
    }
    if (!S_ISREG(st.st_mode)) {
        m_reason =
            S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file (a pipe or a device)";
        return FileResult::Failure(path.string() + " " + m_reason);
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
    return FileResult::Success();
}

FileResult CInputFile::Read(std::string& bytes, std::size_t count) {
    char buffer[65536];
    while (count > 0) {
        const ssize_t got = ::read(m_fd, buffer, std::min(sizeof(buffer), count));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return FileResult::Failure(Describe(m_path, "Cannot read"));
        }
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
    if (data.size() > maxBytes)
        return FileResult::Failure(path.string() + " is too large (more than " + std::to_string(maxBytes) +
                                   " bytes)");
    bytes = std::move(data);
    return FileResult::Success();
}
