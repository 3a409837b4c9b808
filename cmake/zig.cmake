# Cross-compiles with zig's clang, libc++ and C libraries for the zig target
# in GATEWISE_ZIG_TARGET (aarch64-macos, x86_64-macos, x86_64-linux-musl,
# x86-linux-musl, ...), zig being the program in GATEWISE_ZIG:
#   cmake -S . -B target/zig/x86_64-linux-musl -DCMAKE_TOOLCHAIN_FILE=cmake/zig.cmake \
#     -DGATEWISE_ZIG=/path/to/zig -DGATEWISE_ZIG_TARGET=x86_64-linux-musl \
#     -DGATEWISE_GTEST_SOURCE=/usr/src/googletest
# tools/zig-hosts installs zig and builds each of those targets this way.
if(NOT GATEWISE_ZIG OR NOT GATEWISE_ZIG_TARGET)
  message(FATAL_ERROR "cmake/zig.cmake needs -DGATEWISE_ZIG=<zig> and -DGATEWISE_ZIG_TARGET=<arch-os[-abi]>")
endif()
# CMake reads this file again for each check it compiles, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GATEWISE_ZIG GATEWISE_ZIG_TARGET)

string(REGEX MATCH "^[^-]+" GATEWISE_ZIG_ARCH "${GATEWISE_ZIG_TARGET}")
if(GATEWISE_ZIG_TARGET MATCHES "-macos")
  set(CMAKE_SYSTEM_NAME Darwin)
elseif(GATEWISE_ZIG_TARGET MATCHES "-linux")
  set(CMAKE_SYSTEM_NAME Linux)
else()
  message(FATAL_ERROR "cmake/zig.cmake knows no system for ${GATEWISE_ZIG_TARGET}")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${GATEWISE_ZIG_ARCH})
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  # CMake wants it for Apple targets, but only an install runs it, and these
  # builds install nothing.
  set(CMAKE_INSTALL_NAME_TOOL /bin/false)
endif()
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-rules.cmake)

# C only for GoogleTest's project().
set(CMAKE_C_COMPILER ${GATEWISE_ZIG} cc -target ${GATEWISE_ZIG_TARGET})
set(CMAKE_CXX_COMPILER ${GATEWISE_ZIG} c++ -target ${GATEWISE_ZIG_TARGET})

# zig's own archiver, which writes the symbol index each format needs; CMake
# takes one program for CMAKE_AR, so the rules name it with its subcommand.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "${GATEWISE_ZIG} ar qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "${GATEWISE_ZIG} ar q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "${GATEWISE_ZIG} ranlib <TARGET>")
endforeach()

# Nothing of the build machine's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
