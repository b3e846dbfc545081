# Cross-builds the Windows programs with Debian's mingw-w64 (scripts/windows). 32-bit: a 32-bit
# program can load the instrument's 32-bit library on every Windows, a 64-bit one cannot.
# The posix thread model gives the standard library its threads and mutexes.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 warns falsely about overlapping copies inside std::string's operator+ (its bug 105651).
# The x87 unit would keep intermediate results in 80 bits, so a value computed twice could differ
# in its last bits and the numbers would differ from the Linux build's: SSE2, as every 64-bit
# build, which every processor that runs Windows 7 has.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -Wno-restrict")

# One .exe that needs no DLL of the compiler beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests (and their discovery) run under wine.
find_program(QM_WINE wine)
if(QM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QM_WINE})
endif()
