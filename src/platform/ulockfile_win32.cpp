#include "platform/ulockfile.h"

#include "platform/ufileio.h"

#include <windows.h>

namespace qm {

namespace Platform {
namespace {
HANDLE H(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The lock covers one byte far past the content, so that the holder's name stays readable to
// the processes it refuses.
constexpr DWORD kLockOffset = 0x7FFFFFF0;

std::string IdentityText(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

std::string ReadText(HANDLE h) {
    char text[32] = {};
    DWORD got = 0;
    OVERLAPPED at{};
    if (!::ReadFile(h, text, sizeof(text) - 1, &got, &at))
        return {};
    return std::string(text, got);
}
} // namespace

CLockFile::~CLockFile() {
    if (m_handle != -1)
        ::CloseHandle(H(m_handle));
}

bool CLockFile::IsHeld() const {
    return m_handle != -1;
}

CLockFile::TTake CLockFile::TryTake(const std::filesystem::path& path, std::string& text) {
    RemoveAndRelease();
    // Shared for reading and writing (the lock is the byte range), not for deleting: the name
    // stays while anyone has it open.
    const HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A lock file that its last holder is removing right now.
        if (::GetLastError() == ERROR_ACCESS_DENIED || ::GetLastError() == ERROR_SHARING_VIOLATION) {
            ::Sleep(10);
            return tkMoved;
        }
        text = LastErrorText();
        return tkFailed;
    }
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const bool busy = ::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING;
        text = busy ? ReadText(h) : LastErrorText();
        ::CloseHandle(h);
        return busy ? tkBusy : tkFailed;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    m_path = path;
    return tkTaken;
}

bool CLockFile::WriteText(std::string_view text) {
    const HANDLE h = H(m_handle);
    DWORD written = 0;
    OVERLAPPED at{};
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, &at))
        return false;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(text.size());
    return ::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
}

void CLockFile::RemoveAndRelease() {
    if (m_handle == -1)
        return;
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    ::UnlockFileEx(H(m_handle), 0, 1, 0, &at);
    ::CloseHandle(H(m_handle));
    m_handle = -1;
    // Fails while another process has the file open, waiting for the lock: the name is then theirs.
    ::DeleteFileW(m_path.c_str());
}

std::string CLockFile::Identity() const {
    return m_handle == -1 ? std::string() : IdentityText(H(m_handle));
}

std::string CLockFile::IdentityOf(const std::filesystem::path& path) {
    const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string id = IdentityText(h);
    ::CloseHandle(h);
    return id;
}

} // namespace Platform

} // namespace qm
