/*
 * Gives CFile over a Windows file HANDLE kept in m_handle, -1 when closed; every failing call
 * stores the text of GetLastError through Fail into m_error. Reads and writes go in chunks of at
 * most 1 GiB so counts fit a DWORD. RenameOver replaces the target with MoveFileExW, and
 * RemoveFile treats an absent file or folder as removed.
 */
#include "platform/ufileio.h"

#include <windows.h>

namespace qm {

namespace Platform {
namespace {
HANDLE H(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}
} // namespace

// FormatMessageA allocates the text, which LocalFree releases; when no text is found the numeric
// code is given instead.
std::string LastErrorText() {
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        ::LocalFree(text);
    // Trims the trailing line break and full stop, e.g. "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    return result.empty() ? "system error " + std::to_string(code) : result;
}

CFile::~CFile() {
    Close();
}

bool CFile::Fail() {
    m_error = LastErrorText();
    return false;
}

bool CFile::IsOpen() const {
    return m_handle != -1;
}

bool CFile::CreateNew(const std::filesystem::path& path, bool& existed) {
    Close();
    // CREATE_NEW fails when the file exists; readers and deletion are allowed while it is open.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Decided before Fail, while the last error still belongs to CreateFileW.
    existed = h == INVALID_HANDLE_VALUE &&
              (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS);
    if (h == INVALID_HANDLE_VALUE)
        return Fail();
    m_handle = reinterpret_cast<std::intptr_t>(h);
    return true;
}

CFile::TOpen CFile::OpenForReading(const std::filesystem::path& path) {
    Close();
    std::error_code ec;
    // Checked before opening, so a folder is reported as opFolder rather than as a failed open; an
    // error from the check is ignored and the open goes ahead.
    if (std::filesystem::is_directory(path, ec))
        return opFolder;
    const HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail();
        return opCannotOpen;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    // The handle stays open on refusal until Close or the destructor.
    if (::GetFileType(h) != FILE_TYPE_DISK)
        return opNotRegular;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size)) {
        Fail();
        return opCannotRead;
    }
    m_size = static_cast<std::uint64_t>(size.QuadPart);
    return opOk;
}

long long CFile::Read(void* buffer, std::size_t count) {
    DWORD got = 0;
    // Capped at 1 GiB so the count fits a DWORD; larger requests just return fewer bytes.
    const DWORD want = static_cast<DWORD>(count > 0x40000000 ? 0x40000000 : count);
    if (!::ReadFile(H(m_handle), buffer, want, &got, nullptr)) {
        Fail();
        return -1;
    }
    return got;
}

bool CFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() > 0x40000000 ? 0x40000000 : bytes.size());
        if (!::WriteFile(H(m_handle), bytes.data(), chunk, &written, nullptr))
            return Fail();
        // Partial writes leave the rest in bytes for the next chunk.
        bytes.remove_prefix(written);
    }
    return true;
}

bool CFile::CopyPermissionsFrom(const std::filesystem::path&) {
    // A new file takes the folder's inherited permissions, as the replaced one did.
    return true;
}

bool CFile::Flush() {
    return ::FlushFileBuffers(H(m_handle)) || Fail();
}

bool CFile::Close() {
    if (m_handle == -1)
        return true;
    const HANDLE h = H(m_handle);
    // Cleared before CloseHandle, so the object is closed even when the call fails.
    m_handle = -1;
    return ::CloseHandle(h) || Fail();
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    // Write-through: the call returns when the new name is on the disk.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = LastErrorText();
        return false;
    }
    return true;
}

bool RemoveFile(const std::filesystem::path& path) {
    // A missing file or missing folder counts as removed.
    return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
           ::GetLastError() == ERROR_PATH_NOT_FOUND;
}

} // namespace Platform

} // namespace qm
