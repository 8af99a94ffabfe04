# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix-thread GCC, which has
# std::thread and std::jthread). DROVANTA_WINDOWS_DEPS names the prefix of the libraries built by
# scripts/windows-deps.sh; the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")
# GCC cannot align the stack beyond 16 bytes on 64-bit Windows, yet spills AVX registers with
# aligned moves; the assembler turns those into unaligned ones, which cost the same.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DROVANTA_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${DROVANTA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DROVANTA_WINE NAMES wine wine64)
if(DROVANTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DROVANTA_WINE})
endif()
