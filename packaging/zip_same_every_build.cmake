# Run by CPack around packing the Windows zip, so that two builds of one commit make the same zip:
# before (CPACK_PRE_BUILD_SCRIPTS) it strips Zeltorin.exe, after (CPACK_POST_BUILD_SCRIPTS) it
# gives every entry of the zip one time, SOURCE_DATE_EPOCH's, or the last commit's when that is
# unset.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  # --preserve-dates also keeps the PE header's time (0, as linked with --no-insert-timestamp);
  # without it strip, and CPack's own stripping, write the time of day there.
  set(exe "${CPACK_TEMPORARY_DIRECTORY}/Zeltorin.exe")
  execute_process(COMMAND "${CPACK_ZELTORIN_STRIP}" --preserve-dates "${exe}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_ZELTORIN_STRIP} could not strip ${exe}")
  endif()
  return()
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_ZELTORIN_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No time for the zip's entries: SOURCE_DATE_EPOCH is unset and "
                      "${CPACK_ZELTORIN_SOURCE_DIR} is no git checkout with a commit")
endif()
# libarchive writes each file's times of change and access too, which no build can set;
# strip-nondeterminism (Debian's tool for this) sets them all. A zip entry's DOS time is local
# time: in UTC, the zip is the same in every time zone.
find_program(strip_nondeterminism strip-nondeterminism)
if(NOT strip_nondeterminism)
  message(FATAL_ERROR "strip-nondeterminism is missing: tools/install-deps windows installs it")
endif()
set(ENV{TZ} UTC0)
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${strip_nondeterminism}" --type zip --timestamp ${epoch} "${zip}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip-nondeterminism could not set the times in ${zip}")
  endif()
endforeach()
