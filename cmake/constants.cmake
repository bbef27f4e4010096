# The sizes, key codes and event numbers that the C++ says, for the page's files and script:
# tools/harness/constants.json, which tests/constants_json.cpp writes (a native test fails when the
# file is behind the C++). Sets ZELTORIN_CONSTANTS (the JSON text) and ZELTORIN_GAME_WIDTH and
# ZELTORIN_GAME_HEIGHT (the game area, which the page's canvas is).
set(ZELTORIN_CONSTANTS_FILE ${PROJECT_SOURCE_DIR}/tools/harness/constants.json)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${ZELTORIN_CONSTANTS_FILE})
file(READ ${ZELTORIN_CONSTANTS_FILE} ZELTORIN_CONSTANTS)
string(JSON ZELTORIN_GAME_WIDTH GET "${ZELTORIN_CONSTANTS}" window game 0)
string(JSON ZELTORIN_GAME_HEIGHT GET "${ZELTORIN_CONSTANTS}" window game 1)
string(STRIP "${ZELTORIN_CONSTANTS}" ZELTORIN_CONSTANTS)
