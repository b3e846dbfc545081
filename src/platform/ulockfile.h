#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// A lock file held by one process at a time, seen by every other process on the machine, dropped
// by the system when the holder ends however it ends. The lock is taken without waiting.
namespace Platform {

class CLockFile {
public:
    enum TTake { tkTaken, tkBusy, tkFailed, tkMoved };

    CLockFile() = default;
    ~CLockFile();
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

    // Creates or opens path and locks it. tkBusy: another process holds it, text is what the
    // holder wrote into it (or ""). tkFailed: text is the reason. tkMoved: the name was removed or
    // replaced meanwhile by its last holder; try again.
    TTake TryTake(const std::filesystem::path& path, std::string& text);
    bool IsHeld() const;
    // Replaces the file's content (the holder's name, for the refusals of others).
    bool WriteText(std::string_view text);
    // Removes the name while still holding the lock, then lets go.
    void RemoveAndRelease();
    // What identifies the held file whatever name it was reached by; "" when none is held.
    std::string Identity() const;
    // The identity of the file path names now; "" when there is none.
    static std::string IdentityOf(const std::filesystem::path& path);

private:
    std::intptr_t m_handle = -1;
    std::filesystem::path m_path;
};

} // namespace Platform

} // namespace qm
