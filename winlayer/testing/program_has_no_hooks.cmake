# Checks that the program holds none of the layer's test hooks, and that the hooks libraries do.
#
# Run by CTest: cmake -DNM=<nm> "-DHEADERS=<winlayer_test.h>;<a backend's hooks header>"
#                     "-DHOOKS=<libwinlayer_testing.a>;<the backend's hooks library>"
#                     -DPROGRAM=<zeltorin> -P this file.
# Every hook that the headers declare must be defined in one of the hooks libraries (else the names read
# from the header match nothing, and the program's check would pass for nothing), and no trace of
# any of them may stand in the program: not in its symbols, nor in its debugging information.

cmake_minimum_required(VERSION 3.25)

foreach(variable NM HEADERS HOOKS PROGRAM)
  if(NOT ${variable})
    message(FATAL_ERROR "give -D${variable}=...")
  endif()
endforeach()
foreach(file IN LISTS HEADERS HOOKS PROGRAM)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file}: build it first")
  endif()
endforeach()

set(declared "")
foreach(file IN LISTS HEADERS)
  file(READ "${file}" header)
  string(REGEX MATCHALL "WinLayerTest[A-Za-z0-9]+ ?\\(" names "${header}")
  if(NOT names)
    message(FATAL_ERROR "${file} declares no WinLayerTest function")
  endif()
  list(APPEND declared ${names})
endforeach()
list(TRANSFORM declared REPLACE " ?\\($" "")
list(REMOVE_DUPLICATES declared)

execute_process(COMMAND "${NM}" --defined-only -C ${HOOKS} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${HOOKS}: ${errors}")
endif()
set(faults "")
foreach(hook IN LISTS declared)
  if(NOT symbols MATCHES " T ${hook}\\(")
    list(APPEND faults "no hooks library defines ${hook}")
  endif()
endforeach()

# Mangled, demangled and in DWARF alike, each name appears as it is written.
file(STRINGS "${PROGRAM}" traces REGEX "WinLayerTest")
if(traces)
  list(LENGTH traces found)
  list(SUBLIST traces 0 5 shown)
  list(JOIN shown ", " shown)
  list(APPEND faults "${PROGRAM} holds test hooks (${found} strings, such as: ${shown})")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "\n  ${text}")
endif()
list(LENGTH declared count)
message(STATUS "${count} hooks in ${HOOKS}, none in ${PROGRAM}")
