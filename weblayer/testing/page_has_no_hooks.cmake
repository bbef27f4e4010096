# Checks that the game's page holds none of the layer's test hooks, and that an instrumented page
# does.
#
# Run by CTest: cmake -DHOOKS=<weblayer_testing.js> -DINSTRUMENTED=<folder> -DPAGE=<folder>
#                     -P this file.
# The hooks are the names that weblayer_testing.js gives the page (window.zeltorinNAME), its
# switch, its object and its functions (weblayer_testing_NAME). Each must stand in the instrumented page's zeltorin.js, so that the
# names read match something; none may stand in the game's zeltorin.js or zeltorin.wasm.

cmake_minimum_required(VERSION 3.25)

foreach(variable HOOKS INSTRUMENTED PAGE)
  if(NOT ${variable})
    message(FATAL_ERROR "give -D${variable}=...")
  endif()
endforeach()
foreach(file IN ITEMS "${HOOKS}" "${INSTRUMENTED}/zeltorin.js" "${PAGE}/zeltorin.js"
                      "${PAGE}/zeltorin.wasm")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file}: build it first")
  endif()
endforeach()

file(READ "${HOOKS}" library)
string(REGEX MATCHALL "window\\.zeltorin[A-Za-z]+|weblayer_testing_[a-z]+|WebLayerTesting|failNextSetTimer"
       hooks "${library}")
list(TRANSFORM hooks REPLACE "^window\\." "")
list(REMOVE_DUPLICATES hooks)
if(NOT hooks)
  message(FATAL_ERROR "${HOOKS} names no hook")
endif()

file(READ "${INSTRUMENTED}/zeltorin.js" instrumented)
set(faults "")
foreach(hook IN LISTS hooks)
  string(FIND "${instrumented}" "${hook}" at)
  if(at EQUAL -1)
    list(APPEND faults "${INSTRUMENTED}/zeltorin.js does not hold ${hook}")
  endif()
endforeach()

foreach(file IN ITEMS "${PAGE}/zeltorin.js" "${PAGE}/zeltorin.wasm")
  foreach(hook IN LISTS hooks)
    file(STRINGS "${file}" traces REGEX "${hook}")
    if(traces)
      list(APPEND faults "${file} holds the test hook ${hook}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "\n  ${text}")
endif()
list(JOIN hooks ", " names)
message(STATUS "hooks ${names}: in ${INSTRUMENTED}, none in ${PAGE}")
