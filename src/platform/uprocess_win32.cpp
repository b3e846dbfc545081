/*
 * Windows side of the process helpers. The id comes from the system, and liveness from OpenProcess
 * and the exit code. The executable's folder comes from GetModuleFileNameW, and local application
 * data from the environment. A console control handler sets the stop flag.
 */
#include "platform/uprocess.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

namespace qm {

namespace Platform {
namespace {
std::atomic<bool>* g_stop = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (g_stop == nullptr)
        return FALSE;
    g_stop->store(true);
    // Closing the console or logging off ends the process when the handler returns: give the
    // program a moment to put the instrument at rest.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::Sleep(3000);
    return TRUE;
}
} // namespace

std::uint32_t ProcessId() {
    return ::GetCurrentProcessId();
}

bool ProcessMayRun(std::uint32_t pid) {
    const HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // When the exit code cannot be read, the process counts as running.
    const bool running = !::GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

std::filesystem::path ProgramFolder() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return {};
        // A length equal to the buffer's size means the name was cut, so the buffer doubles: 260,
        // 520 and so on. It gives up once the size has passed 32768.
        if (length < name.size())
            return std::filesystem::path(std::wstring(name.data(), length)).parent_path();
        if (name.size() > 32768)
            return {};
        name.resize(name.size() * 2);
    }
}

std::filesystem::path WindowsLocalAppData() {
    const wchar_t* folder = ::_wgetenv(L"LOCALAPPDATA");
    if (folder == nullptr || *folder == L'\0')
        return {};
    const std::filesystem::path path(folder);
    // A relative value would resolve against the working folder, so it is treated as no value.
    return path.is_absolute() ? path : std::filesystem::path();
}

bool StderrIsTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

void StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

} // namespace Platform

} // namespace qm
