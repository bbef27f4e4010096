# Checks that Zeltorin.exe is a 64-bit GUI program with no resources that imports only system DLLs.
#
# Run by CTest in the Windows build: cmake -DOBJDUMP=<objdump> -DEXE=<Zeltorin.exe> -P this file.
# A program that needs libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll does not start
# on a Windows without them, so the linker's -static must have folded them all in.

cmake_minimum_required(VERSION 3.25)

# What Windows itself provides for the game: the C run-time, the kernel, windows and drawing.
set(AllowedDlls KERNEL32.DLL MSVCRT.DLL USER32.DLL GDI32.DLL)

foreach(variable OBJDUMP EXE)
  if(NOT ${variable})
    message(FATAL_ERROR "give -D${variable}=...")
  endif()
endforeach()
if(NOT EXISTS "${EXE}")
  message(FATAL_ERROR "no program at ${EXE}: build it first")
endif()

execute_process(COMMAND "${OBJDUMP}" -p -h "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE status
                ERROR_VARIABLE errors TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}: ${status} ${errors}")
endif()

set(faults "")
if(NOT dump MATCHES "Magic[ \t]+020b")
  list(APPEND faults "not a 64-bit (PE32+) program")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  list(APPEND faults "not a GUI-subsystem program (it would open a console window)")
endif()
# A section line of -h, not the empty "Resource Directory [.rsrc]" entry that -p always lists.
if(dump MATCHES "\n[ \t]*[0-9]+[ \t]+\\.rsrc[ \t]")
  list(APPEND faults "has a resource section, but the game has no resources of its own")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
set(seen "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  list(APPEND seen "${dll}")
  # The universal C run-time's API sets are system DLLs as well, should a toolchain use them.
  if(NOT upper IN_LIST AllowedDlls AND NOT upper MATCHES "^API-MS-WIN-CRT-")
    list(APPEND faults "imports ${dll}, which is not part of Windows")
  endif()
endforeach()
string(TOUPPER "${seen}" upperSeen)
foreach(needed USER32.DLL GDI32.DLL)
  if(NOT needed IN_LIST upperSeen)
    list(APPEND faults "does not import ${needed}: is this the game?")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${EXE}:\n  ${text}\n(imports: ${seen})")
endif()
message(STATUS "${EXE}: PE32+ GUI program without resources, imports ${seen}")
