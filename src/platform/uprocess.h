#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

namespace qm {

// The running program: its id, its folder, its console.
namespace Platform {

std::uint32_t ProcessId();
// False only when no process with this id runs any more; an id that cannot be checked counts as
// running, so nothing of a living process is taken for left over.
bool ProcessMayRun(std::uint32_t pid);
// The folder of the program's executable; empty when it cannot be found.
std::filesystem::path ProgramFolder();
// The folder of a user's local application data on Windows (%LOCALAPPDATA%); empty elsewhere,
// where the callers follow the XDG rules.
std::filesystem::path WindowsLocalAppData();
// Whether the standard error stream is a terminal (progress lines may then rewrite themselves).
bool StderrIsTerminal();
// Sets stop when the user asks the program to end (Ctrl+C, a terminate request, the console
// closed), instead of ending it at once; a write to a closed connection fails instead of ending it.
void StopOnInterrupt(std::atomic<bool>& stop);

} // namespace Platform

} // namespace qm
