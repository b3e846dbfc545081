#include "files/ufilelock.h"

#include "platform/uprocess.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qm {

namespace {
std::filesystem::path LockPathOf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    return folder / ("." + file.filename().string() + ".lock");
}

// The lock files this process holds, by the system's identity of the file (one folder spelt two
// ways is one).
struct CHeldLocks {
    std::mutex Mutex;
    std::vector<std::string> Ids;
};
CHeldLocks& Held() {
    static CHeldLocks held;
    return held;
}

std::string HolderPid(std::string text) {
    text.erase(std::find_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }), text.end());
    return text;
}
} // namespace

CFileLock::~CFileLock() {
    Release();
}

FileResult CFileLock::Acquire(const std::filesystem::path& file) {
    Release();
    const std::filesystem::path lockPath = LockPathOf(file);
    // A lock file removed by its last holder between our open and our lock is not the lock any
    // more: take the one that is there now.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string text;
        switch (m_lock.TryTake(lockPath, text)) {
            case Platform::CLockFile::tkMoved:
                continue;
            case Platform::CLockFile::tkFailed:
                return FileResult::Failure("Cannot lock " + file.string() + " for writing (" +
                                           lockPath.string() + ": " + text + ")");
            case Platform::CLockFile::tkBusy: {
                const std::string holder = HolderPid(text);
                return FileResult::Failure(file.string() + " is being written by another program" +
                                           (holder.empty() ? std::string() : " (process " + holder + ")") +
                                           "; wait until it has finished or choose another file");
            }
            case Platform::CLockFile::tkTaken:
                break;
        }
        // The lock is held even when the holder's name cannot be written; only the name is missing
        // from another writer's refusal then.
        m_lock.WriteText(std::to_string(Platform::ProcessId()) + "\n");
        m_file = file;
        std::lock_guard lock(Held().Mutex);
        Held().Ids.push_back(m_lock.Identity());
        return FileResult::Success();
    }
    return FileResult::Failure("Cannot lock " + file.string() + " for writing: its lock file keeps changing");
}

void CFileLock::Release() {
    if (!m_lock.IsHeld())
        return;
    {
        std::lock_guard lock(Held().Mutex);
        auto& ids = Held().Ids;
        const auto it = std::find(ids.begin(), ids.end(), m_lock.Identity());
        if (it != ids.end())
            ids.erase(it);
    }
    m_lock.RemoveAndRelease();
}

bool CFileLock::HeldHere(const std::filesystem::path& file) {
    const std::string id = Platform::CLockFile::IdentityOf(LockPathOf(file));
    if (id.empty())
        return false;
    std::lock_guard lock(Held().Mutex);
    const auto& ids = Held().Ids;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

CWriteGuard::CWriteGuard(const std::filesystem::path& file) {
    if (!CFileLock::HeldHere(file))
        m_result = m_lock.Acquire(file);
}

} // namespace qm
