/*
 * Gives CFile over a POSIX file descriptor kept in m_handle, -1 when closed; every failing call
 * stores strerror(errno) through Fail into m_error. Files are created exclusively, opened for
 * reading without blocking and checked to be regular. RenameOver replaces the target with rename
 * and then syncs the folder so the new name survives a crash.
 */
#include "platform/ufileio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace Platform {

std::string LastErrorText() {
    // Reads errno, so it must come before any other call that can change it.
    return std::strerror(errno);
}

CFile::~CFile() {
    Close();
}

bool CFile::Fail() {
    m_error = LastErrorText();
    return false;
}

bool CFile::IsOpen() const {
    return m_handle >= 0;
}

bool CFile::CreateNew(const std::filesystem::path& path, bool& existed) {
    Close();
    // Mode 0666: the umask (and a default ACL of the folder) applies as to any other new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Decided before Fail, while errno still holds the open's result.
    existed = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return Fail();
    m_handle = fd;
    return true;
}

CFile::TOpen CFile::OpenForReading(const std::filesystem::path& path) {
    Close();
    // Not blocking: a FIFO given by mistake is refused below instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        Fail();
        return opCannotOpen;
    }
    // The descriptor is kept even when the file is refused below; it stays open until Close or the
    // destructor.
    m_handle = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail();
        return opCannotRead;
    }
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? opFolder : opNotRegular;
    m_size = static_cast<std::uint64_t>(st.st_size);
    return opOk;
}

long long CFile::Read(void* buffer, std::size_t count) {
    for (;;) {
        // Interrupted and would-block reads are retried at once; any other error gives -1 with the
        // reason in Error().
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, count);
        if (got >= 0)
            return got;
        if (errno != EINTR && errno != EAGAIN) {
            Fail();
            return -1;
        }
    }
}

bool CFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        // A short write leaves the rest in bytes for the next turn of the loop.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool CFile::CopyPermissionsFrom(const std::filesystem::path& model) {
    struct stat st {};
    // A missing model counts as success: there is nothing to copy.
    if (::stat(model.c_str(), &st) != 0)
        return true;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    return ::fchmod(static_cast<int>(m_handle), st.st_mode & 07777) == 0 || Fail();
}

bool CFile::Flush() {
    return ::fsync(static_cast<int>(m_handle)) == 0 || Fail();
}

bool CFile::Close() {
    if (m_handle < 0)
        return true;
    const int fd = static_cast<int>(m_handle);
    // Cleared before close, so the object is closed even when close fails.
    m_handle = -1;
    return ::close(fd) == 0 || Fail();
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = LastErrorText();
        return false;
    }
    // Make the rename itself durable; a failure here does not undo a complete file.
    const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool RemoveFile(const std::filesystem::path& path) {
    // A file that is already absent counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace Platform

} // namespace qm
