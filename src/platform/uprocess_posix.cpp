/*
 * POSIX side of the process helpers. Process id and liveness come from getpid and from kill with
 * signal 0, and the program folder from /proc/self/exe. SIGINT and SIGTERM set a shared stop flag
 * instead of ending the process.
 */
#include "platform/uprocess.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace qm {

namespace Platform {
namespace {
std::atomic<bool>* g_stop = nullptr;

void OnSignal(int) {
    if (g_stop != nullptr)
        g_stop->store(true);
}
} // namespace

std::uint32_t ProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

bool ProcessMayRun(std::uint32_t pid) {
    // For pid 0, or an id that turns negative as a pid_t, kill would address a process group, so
    // these ids count as running.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX))
        return true;
    // EPERM means the process exists under another user, so only ESRCH counts as gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path WindowsLocalAppData() {
    return {};
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

void StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // sa_flags stays 0 and so lacks SA_RESTART: a blocking call the signal interrupts may return
    // EINTR.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace Platform

} // namespace qm
