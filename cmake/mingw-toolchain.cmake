# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model).
# VORNIC_WINDOWS_DEPS: a prefix with the cross-built or header-only dependencies
# (GoogleTest, SQLite, nlohmann-json and toml++ headers); scripts/build-windows.sh prepares it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORNIC_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(VORNIC_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VORNIC_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Build steps that run a tool built in this tree run it under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")

# Everything static, so the executables need no mingw DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GCC 12 reports false -Wrestrict overlaps inside std::string's operator+ when inlining
# (GCC bug 105329); the code is fine, the noise would hide real warnings.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
