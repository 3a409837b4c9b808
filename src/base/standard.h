// The core is written in C++20. A compiler, or a -std flag in CXXFLAGS, that
// selects an older standard stops here with one clear error rather than a
// page of errors from the code after it; the build script's units include the
// sources only when this header defines GATEWISE_CXX20.
#pragma once

// Older compilers report C++20 as 201709, hence "newer than C++17".
#if __cplusplus > 201703L || (defined(_MSVC_LANG) && _MSVC_LANG > 201703L)
#define GATEWISE_CXX20 1
#else
#error "gatewise needs C++20: the C++ compiler, or a -std flag in CXXFLAGS, selects an older standard"
#endif
