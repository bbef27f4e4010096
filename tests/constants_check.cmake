# Fails when the committed constants (tools/harness/constants.json) differ from what the C++ says.
#
# Run by CTest: cmake -DWRITER=<constants_json> -DCOMMITTED=<constants.json> -P this file.
foreach(variable WRITER COMMITTED)
  if(NOT ${variable})
    message(FATAL_ERROR "give -D${variable}=...")
  endif()
endforeach()
execute_process(COMMAND "${WRITER}" OUTPUT_VARIABLE written RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WRITER} failed (${status})")
endif()
if(NOT EXISTS "${COMMITTED}")
  message(FATAL_ERROR "no ${COMMITTED}: write it with ${WRITER} > ${COMMITTED}")
endif()
file(READ "${COMMITTED}" committed)
if(NOT written STREQUAL committed)
  message(FATAL_ERROR "${COMMITTED} is not what the C++ says now; write it again with\n"
                      "  ${WRITER} > ${COMMITTED}\nThe C++ says:\n${written}")
endif()
message(STATUS "${COMMITTED} is what the C++ says")
