# Shared part of the MinGW-w64 toolchain files; the including file sets
# TRELLOW_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${TRELLOW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELLOW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELLOW_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELLOW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into every exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Release programs ship without the debug sections of the static runtime.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
