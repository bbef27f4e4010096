# The layering checks, the same in every build (included by tests/ and tests/web/).
# The rules stay free of every platform ...
add_test(NAME layering.game_includes_no_platform_header
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P
                 ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
# ... and the layers free of the game, its drawing and its shell.
add_test(NAME layering.layer_includes_no_game_header
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPART=layer -P
                 ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
# ... and the layer's core free of every platform: SDL, X and the page are its backends' own.
add_test(NAME layering.layer_core_includes_no_platform_header
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPART=core -P
                 ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
# ... and the held controls free of every platform and of the game.
add_test(NAME layering.held_controls_include_no_platform_header
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPART=held -P
                 ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
