# Toolchain for the Windows build: 64-bit mingw-w64 with POSIX threads, tests run under Wine.
#
# Used by the `windows` preset. The -posix compilers are needed because GoogleTest uses
# std::mutex, which the win32 thread model lacks. Programs are linked with -static so that they
# import only system DLLs (KERNEL32, msvcrt, USER32, GDI32) and run on a bare Windows or Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELTORIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELTORIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELTORIN_MINGW_TRIPLE}-g++-posix)

# Headers and libraries come only from the mingw-w64 tree; programs (the build's own tools)
# only from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ZELTORIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the PE header, so that two builds of one commit give the same Zeltorin.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# CTest and gtest_discover_tests run every .exe through this wrapper: plain `wine`, in the Wine
# session that tools/wine-ctest starts for this build's own prefix. The try_compile projects read
# this file too, with their own CMAKE_BINARY_DIR; they never run what they build.
get_filename_component(ZELTORIN_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELTORIN_WINE_RUN} --prefix ${CMAKE_BINARY_DIR}/wineprefix)
