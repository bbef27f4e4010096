# Toolchain for the page: Debian's emscripten, with what its tools need set here, not in the shell.

# emcc's optimiser runs on node and needs acorn, which Debian installs where the machine's node
# may not look; each compile and link gets the path.
set(ZELTORIN_NODE_PATH /usr/share/nodejs)
set(CMAKE_C_COMPILER_LAUNCHER env NODE_PATH=${ZELTORIN_NODE_PATH})
set(CMAKE_CXX_COMPILER_LAUNCHER env NODE_PATH=${ZELTORIN_NODE_PATH})
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=${ZELTORIN_NODE_PATH})
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=${ZELTORIN_NODE_PATH})

# The unit suites run under node, as the Windows build's run under Wine. node 18 and later fetch
# the wasm file with their own fetch, which cannot read files; off, emscripten reads it itself.
find_program(ZELTORIN_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELTORIN_NODE} --no-experimental-fetch)

# After the emulator, which Debian's toolchain file would otherwise set without the switch.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
