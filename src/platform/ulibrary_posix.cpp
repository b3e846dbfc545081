#include "platform/ulibrary.h"

namespace qm {

namespace Platform {

// The instrument's library is a Windows library: here it is never there.
CLibrary::~CLibrary() = default;

bool CLibrary::Load(const std::string& name, std::string& error) {
    error = name + " is a Windows library; on this system reach the instrument through qm4750-bridge "
                   "on the Windows computer it is attached to (--link tcp://HOST:4750)";
    return false;
}

void* CLibrary::Find(const std::string&) const {
    return nullptr;
}

bool CanCallAnyConvention() {
    return false;
}

std::uint32_t CallAnyConvention(void*, const std::uint32_t*, int) {
    return 0;
}

} // namespace Platform

} // namespace qm
