# Checks what the shared library offers a host: exactly the three functions of respack.h, by their
# plain names. For the Windows DLL it also checks that it needs no DLL beyond those Windows ships,
# that is, that the C and C++ runtimes, winpthread and zlib are linked in.
#
#   cmake -DKIND=elf -DTOOL=nm -DLIBRARY=librespack.so -P check_exports.cmake
#   cmake -DKIND=pe -DTOOL=i686-w64-mingw32-objdump -DLIBRARY=respack.dll -P check_exports.cmake

cmake_minimum_required(VERSION 3.20)

set(expected_exports AddPackage LoadImgFile SaveImgFile)
# DLLs that come with every Windows installation (names compared without regard to case).
set(system_dlls kernel32.dll user32.dll msvcrt.dll advapi32.dll ntdll.dll)
# Symbols the ELF linker defines itself in every shared object.
set(linker_symbols _init _fini _edata _end __bss_start)

foreach(variable KIND TOOL LIBRARY)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "check_exports.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY} does not exist")
endif()

# Runs TOOL with the given options on the library and sets `out_var` to the lines it prints. A
# failing run stops the check.
function(read_listing out_var)
  execute_process(COMMAND "${TOOL}" ${ARGN} "${LIBRARY}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

set(failures "")
set(exports "")

if(KIND STREQUAL "elf")
  read_listing(lines -D --defined-only)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ ]+)$")
      set(type "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(type STREQUAL "A" OR name IN_LIST linker_symbols)
        continue()  # version nodes and symbols the linker makes
      endif()
      if(NOT type STREQUAL "T")
        list(APPEND failures "${name} is exported as a symbol of kind ${type}, not a function")
      endif()
      list(APPEND exports "${name}")
    elseif(NOT line STREQUAL "")
      list(APPEND failures "unexpected line from ${TOOL}: ${line}")
    endif()
  endforeach()
elseif(KIND STREQUAL "pe")
  read_listing(lines -p)
  set(in_names FALSE)
  set(address_count "")
  set(name_count "")
  foreach(line IN LISTS lines)
    # The counts come first, under "Number in:"; the table addresses that follow look alike.
    if(address_count STREQUAL "" AND line MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)$")
      set(address_count "${CMAKE_MATCH_1}")
    elseif(name_count STREQUAL "" AND
           line MATCHES "^[ \t]*\\[Name Pointer/Ordinal\\] Table[ \t]+([0-9a-fA-F]+)$")
      set(name_count "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names TRUE)
    elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (\\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ +)?(.+)$")
      list(APPEND exports "${CMAKE_MATCH_2}")
    elseif(in_names)
      set(in_names FALSE)
    endif()
    if(line MATCHES "DLL Name: (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" dll)
      string(TOLOWER "${dll}" dll_lower)
      if(NOT dll_lower IN_LIST system_dlls)
        list(APPEND failures "imports ${dll}, which Windows does not ship")
      endif()
    endif()
  endforeach()
  if(NOT address_count STREQUAL name_count)
    list(APPEND failures "the export table has ${address_count} addresses but ${name_count} \
names: something is exported by ordinal only")
  endif()
else()
  message(FATAL_ERROR "KIND must be elf or pe, not '${KIND}'")
endif()

list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  string(REPLACE ";" ", " shown "${exports}")
  string(REPLACE ";" ", " wanted "${expected_exports}")
  list(APPEND failures "exports are [${shown}], expected exactly [${wanted}]")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${exports}")
