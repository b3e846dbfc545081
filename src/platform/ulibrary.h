#pragma once

#include <cstdint>
#include <string>

namespace qm {

// A library of functions loaded while the program runs (the instrument's own frame-link library),
// and calls into it whatever its calling convention.
namespace Platform {

class CLibrary {
public:
    CLibrary() = default;
    ~CLibrary();
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    // Loads name from the program's own folder, else through the system's usual search. A
    // failure says why ("not found beside the program nor on the search path", "not a 32-bit
    // library", ...). Only Windows has such libraries here.
    bool Load(const std::string& name, std::string& error);
    bool IsLoaded() const { return m_handle != 0; }
    // The address of an exported function, or null.
    void* Find(const std::string& name) const;

private:
    std::intptr_t m_handle = 0;
};

// Whether CallAnyConvention works in this build (32-bit x86 only).
bool CanCallAnyConvention();
// Calls fn with count 32-bit arguments (first argument first) and returns what it leaves in the
// result register. The stack pointer is put back after the call, so a function that removes its
// arguments itself (__stdcall) and one that leaves them to the caller (__cdecl) both return here
// with the stack as it was: the convention of a library need not be known.
std::uint32_t CallAnyConvention(void* fn, const std::uint32_t* args, int count);

} // namespace Platform

} // namespace qm
