# SPDX-License-Identifier: MIT
# Cross-building strux.exe for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix, whose runtime has std::thread and std::mutex):
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Every program is linked statically, so strux.exe (and each test program)
# runs on a Windows machine with no DLL of the compiler's beside it. ctest
# runs the test programs under Wine, with its prefix in the build folder;
# tests/windows/wine_session.sh keeps one Wine server and its services up
# around a test run (see README, "Windows").
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STRUX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STRUX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STRUX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${STRUX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${STRUX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs each Windows program under Wine (tests/windows/wine_run.sh),
# whose prefix lives in the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_run.sh ${CMAKE_BINARY_DIR}/wineprefix)
