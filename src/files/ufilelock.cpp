#include "files/ufilelock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::filesystem::path LockPathOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    return folder / ("." + file.filename().string() + ".lock");
}

// The lock files this process holds, by device and inode (one folder spelt two ways is one).
struct CHeldLocks {
    std::mutex Mutex;
    std::vector<std::pair<dev_t, ino_t>> Ids;
};
CHeldLocks& Held() {
    static CHeldLocks held;
    return held;
}

std::string HolderOf(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
    if (got <= 0)
        return {};
    std::string pid(text, static_cast<std::size_t>(got));
    pid.erase(std::find_if(pid.begin(), pid.end(), [](char c) { return c < '0' || c > '9'; }), pid.end());
    return pid;
}
} // namespace

CFileLock::~CFileLock() {
    Release();
}

FileResult CFileLock::Acquire(const std::filesystem::path& file) {
    Release();
    const std::filesystem::path lockPath = LockPathOf(file);
    // A lock file removed by its last holder between our open and our flock is not the lock any
    // more: take the one that is there now.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            return FileResult::Failure("Cannot lock " + file.string() + " for writing (" + lockPath.string() +
                                       ": " + std::strerror(errno) + ")");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const std::string holder = error == EWOULDBLOCK ? HolderOf(fd) : std::string();
            ::close(fd);
            if (error != EWOULDBLOCK)
                return FileResult::Failure("Cannot lock " + file.string() +
                                           " for writing: " + std::strerror(error));
            return FileResult::Failure(file.string() + " is being written by another program" +
                                       (holder.empty() ? std::string() : " (process " + holder + ")") +
                                       "; wait until it has finished or choose another file");
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0 || ::stat(lockPath.c_str(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
            // The lock is held all the same; only the name of the holder is missing.
        }
        m_fd = fd;
        m_lockPath = lockPath;
        m_file = file;
        std::lock_guard lock(Held().Mutex);
        Held().Ids.emplace_back(opened.st_dev, opened.st_ino);
        return FileResult::Success();
    }
    return FileResult::Failure("Cannot lock " + file.string() + " for writing: its lock file keeps changing");
}

void CFileLock::Release() {
    if (m_fd < 0)
        return;
    struct stat opened {};
    if (::fstat(m_fd, &opened) == 0) {
        std::lock_guard lock(Held().Mutex);
        auto& ids = Held().Ids;
        const auto it = std::find(ids.begin(), ids.end(), std::make_pair(opened.st_dev, opened.st_ino));
        if (it != ids.end())
            ids.erase(it);
    }
    // Removed while still held, so that no other writer can hold a lock on the name meanwhile.
    ::unlink(m_lockPath.c_str());
    ::close(m_fd);
    m_fd = -1;
}

bool CFileLock::HeldHere(const std::filesystem::path& file) {
    struct stat named {};
    if (::stat(LockPathOf(file).c_str(), &named) != 0)
        return false;
    std::lock_guard lock(Held().Mutex);
    const auto& ids = Held().Ids;
    return std::find(ids.begin(), ids.end(), std::make_pair(named.st_dev, named.st_ino)) != ids.end();
}

CWriteGuard::CWriteGuard(const std::filesystem::path& file) {
    if (!CFileLock::HeldHere(file))
        m_result = m_lock.Acquire(file);
}
