# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. This build runs
# its tests under wine64 (see scripts/wine-run.sh).
set(TRELLOW_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
