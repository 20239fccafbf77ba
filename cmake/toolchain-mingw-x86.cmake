# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (posix thread
# model, so std::thread and friends work). Everything is linked statically:
# the exe needs no MinGW DLL on a bare Windows.
set(TRELLOW_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
