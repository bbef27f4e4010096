# Checks that the browser layer's scripts look up no element of the page: the page hands the layer
# the elements it uses (Module.elements), so the layer knows nothing of the page's markup.
#
# Run by CTest: cmake -DLAYER=<weblayer folder> -P this file.
cmake_minimum_required(VERSION 3.25)

if(NOT LAYER)
  message(FATAL_ERROR "give -DLAYER=...")
endif()
file(GLOB scripts "${LAYER}/*.js")
if(NOT scripts)
  message(FATAL_ERROR "${LAYER} holds no script")
endif()
set(faults "")
foreach(script IN LISTS scripts)
  file(STRINGS "${script}" lookups
       REGEX "getElementById|getElementsBy[A-Za-z]+|querySelector|\\.closest *\\(|document\\.(forms|images|links|body)")
  foreach(line IN LISTS lookups)
    string(STRIP "${line}" line)
    list(APPEND faults "${script}: ${line}")
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the layer looks up elements of the page:\n  ${text}")
endif()
list(LENGTH scripts count)
message(STATUS "${count} scripts of the layer look up no element of the page")
