# Read by cmake/zig.cmake's builds after CMake's own rules for the platform.
# For Apple targets CMake asks the linker too for verbose output when it reads
# the compiler's ABI (the pointer size among it), but zig's linker takes no -v.
set(CMAKE_C_VERBOSE_FLAG "-v")
set(CMAKE_CXX_VERBOSE_FLAG "-v")
