#pragma once

#include <cstdlib>
#include <string>

namespace qm {

// Sets (value non-null) or removes (null) an environment variable of the test process, on
// whichever system the tests run.
inline void SetEnvVar(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

} // namespace qm
