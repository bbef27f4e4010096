# Checks that the program holds none of the layer's test hooks, and that the hooks library does.
#
# Run by CTest: cmake -DNM=<nm> -DHEADER=<winlayer_test.h> -DHOOKS=<libwinlayer_testing.a>
#                     -DPROGRAM=<zeltorin> -P this file.
# Every hook that the header declares must be defined in the hooks library (else the names read
# from the header match nothing, and the program's check would pass for nothing), and no trace of
# any of them may stand in the program: not in its symbols, nor in its debugging information.

cmake_minimum_required(VERSION 3.25)

foreach(variable NM HEADER HOOKS PROGRAM)
  if(NOT ${variable})
    message(FATAL_ERROR "give -D${variable}=...")
  endif()
endforeach()
foreach(file IN ITEMS "${HEADER}" "${HOOKS}" "${PROGRAM}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file}: build it first")
  endif()
endforeach()

file(READ "${HEADER}" header)
string(REGEX MATCHALL "WinLayerTest[A-Za-z0-9]+ ?\\(" declared "${header}")
list(TRANSFORM declared REPLACE " ?\\($" "")
list(REMOVE_DUPLICATES declared)
if(NOT declared)
  message(FATAL_ERROR "${HEADER} declares no WinLayerTest function")
endif()

execute_process(COMMAND "${NM}" --defined-only -C "${HOOKS}" OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${HOOKS}: ${errors}")
endif()
set(faults "")
foreach(hook IN LISTS declared)
  if(NOT symbols MATCHES " T ${hook}\\(")
    list(APPEND faults "${HOOKS} does not define ${hook}")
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
