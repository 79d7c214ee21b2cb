# Makes the manual page respack.1 from the tool's own help: help2man turns `respack --help` and
# `respack --version` into the page, and each command's `respack COMMAND --help` follows in a
# COMMANDS section, so the page says what the help says.
#   cmake -DTOOL=respack -DHELP2MAN=help2man -DOUT=respack.1 -DWORK=folder -P man_page.cmake
foreach(variable TOOL HELP2MAN OUT WORK)
  if(NOT ${variable})
    message(FATAL_ERROR "man_page.cmake needs -D${variable}=")
  endif()
endforeach()

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed")
endif()
# The command names: the lines of the command list, "  NAME  USAGE  SUMMARY".
string(REGEX MATCH "Commands:\n(.*)\n\n" list "${help}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${CMAKE_MATCH_1}")

# Text as roff shows it literally: backslashes doubled as \e, a leading dot or quote guarded.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(include "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${TOOL} ${name} --help OUTPUT_VARIABLE details RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${name} --help failed")
  endif()
  as_roff("${details}" details)
  string(APPEND include ".SS ${name}\n.nf\n${details}.fi\n")
endforeach()
string(APPEND include "[SEE ALSO]\n"
       "The README of the respack project describes the library that reads the packages.\n")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/respack.h2m "${include}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 "--name=build, inspect and edit resource packages"
          --include=${WORK}/respack.h2m --output=${OUT} ${TOOL}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${errors}")
endif()
