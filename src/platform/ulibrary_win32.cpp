/*
 * Loads the instrument's library on Windows and keeps its module handle in m_handle, which is 0
 * while nothing is loaded. A copy in the program's folder is preferred to the system search path.
 * Find looks up exported functions by name, and the destructor frees the module. On 32-bit x86
 * builds, CallAnyConvention pushes count 32-bit arguments and calls a function pointer whatever
 * its calling convention; on other builds CanCallAnyConvention reports false.
 */
#include "platform/ulibrary.h"

#include "platform/ufileio.h"
#include "platform/uprocess.h"

#include <windows.h>

namespace qm {

namespace Platform {

CLibrary::~CLibrary() {
    if (m_handle != 0)
        ::FreeLibrary(reinterpret_cast<HMODULE>(m_handle));
}

bool CLibrary::Load(const std::string& name, std::string& error) {
    // Once a module is held, Load returns true without loading again, even when it is given
    // another name.
    if (m_handle != 0)
        return true;
    const std::filesystem::path beside = ProgramFolder() / name;
    std::error_code ec;
    HMODULE module = nullptr;
    // exists with an error_code does not throw. A folder it cannot read counts as having no copy,
    // so loading falls to the search path.
    if (std::filesystem::exists(beside, ec)) {
        // The folder of the library first for what it needs itself, as for the program's own.
        module = ::LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) {
            error = beside.string() + ": " + LastErrorText();
            return false;
        }
    } else {
        module = ::LoadLibraryA(name.c_str());
        if (module == nullptr) {
            // The code is read at once, before any other call can replace the thread's last error.
            const DWORD code = ::GetLastError();
            error =
                code == ERROR_MOD_NOT_FOUND
                    ? name + " was found neither beside the program (" + beside.parent_path().string() +
                          ") nor on the system's search path; put the instrument's library beside the program"
                    : name + ": " + LastErrorText();
            return false;
        }
    }
    m_handle = reinterpret_cast<std::intptr_t>(module);
    return true;
}

void* CLibrary::Find(const std::string& name) const {
    if (m_handle == 0)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(m_handle), name.c_str()));
}

#if defined(__i386__)
bool CanCallAnyConvention() {
    return true;
}

// Setting esp back from esi after the call undoes both a frame the callee cleaned and one the
// caller must clean, so one routine serves either convention; the result comes back in eax. With
// count 3 the loop pushes args[2], args[1] and args[0], leaving args[0] on top as the first
// argument.
std::uint32_t CallAnyConvention(void* fn, const std::uint32_t* args, int count) {
    std::uint32_t result;
    // esi keeps the stack pointer across the call (both conventions preserve it); the arguments
    // are pushed last first.
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "movl %[count], %%ecx\n\t"
                     "1:\n\t"
                     "testl %%ecx, %%ecx\n\t"
                     "jz 2f\n\t"
                     "decl %%ecx\n\t"
                     "pushl (%[args],%%ecx,4)\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     "call *%[fn]\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=a"(result), [count] "+c"(count)
                     : [fn] "b"(fn), [args] "D"(args)
                     : "edx", "esi", "memory", "cc");
    return result;
}
#else
bool CanCallAnyConvention() {
    return false;
}

std::uint32_t CallAnyConvention(void*, const std::uint32_t*, int) {
    return 0;
}
#endif

} // namespace Platform

} // namespace qm
