/*
 * Implements the lock file with flock on a descriptor kept in m_handle, which is -1 while nothing
 * is held. The lock lasts while that descriptor stays open, so the system drops it when the
 * process ends. TryTake first lets go of any lock this object holds. It then opens or creates the
 * file, locks it without waiting and checks that the name still leads to the opened file.
 * WriteText and Identity work on the held descriptor. RemoveAndRelease unlinks the name before
 * closing.
 */
#include "platform/ulockfile.h"

#include "platform/ufileio.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace Platform {
namespace {
std::string IdentityText(const struct stat& st) {
    // Device and inode number, joined by a colon: two names of one file give the same text.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string ReadText(int fd) {
    char text[32] = {};
    // pread leaves the file offset alone. At most 31 bytes are read from the start, so a longer
    // text comes back cut. A failed or empty read gives "".
    const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}
} // namespace

CLockFile::~CLockFile() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

bool CLockFile::IsHeld() const {
    return m_handle >= 0;
}

CLockFile::TTake CLockFile::TryTake(const std::filesystem::path& path, std::string& text) {
    RemoveAndRelease();
    // O_NOFOLLOW makes open fail when path is a symbolic link, which ends as tkFailed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        text = LastErrorText();
        return tkFailed;
    }
    // flock locks belong to the open file description, so a second descriptor opened by this same
    // process also meets EWOULDBLOCK.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        // errno is saved first, because ReadText and close may change it.
        text = error == EWOULDBLOCK ? ReadText(fd) : LastErrorText();
        ::close(fd);
        return error == EWOULDBLOCK ? tkBusy : tkFailed;
    }
    // A lock file removed by its last holder between our open and our flock is not the lock any
    // more.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return tkMoved;
    }
    m_handle = fd;
    m_path = path;
    return tkTaken;
}

bool CLockFile::WriteText(std::string_view text) {
    const int fd = static_cast<int>(m_handle);
    // Truncating first drops the tail of a longer earlier text, and a short pwrite counts as a
    // failure. The lock must be held: with m_handle at -1 both calls fail.
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

void CLockFile::RemoveAndRelease() {
    if (m_handle < 0)
        return;
    // Removed while still held, so that no other writer can hold a lock on the name meanwhile.
    ::unlink(m_path.c_str());
    ::close(static_cast<int>(m_handle));
    // Marks nothing as held, so the destructor and a later TryTake do not close the descriptor a
    // second time.
    m_handle = -1;
}

std::string CLockFile::Identity() const {
    struct stat st {};
    if (m_handle < 0 || ::fstat(static_cast<int>(m_handle), &st) != 0)
        return {};
    return IdentityText(st);
}

std::string CLockFile::IdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return IdentityText(st);
}

} // namespace Platform

} // namespace qm
