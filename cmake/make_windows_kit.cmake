# Assembles the Windows kit and zips it (see windows_kit.cmake, which runs this script):
#   OUT_DIR/NAME/   respack.dll respack.exe respack.lib librespack.dll.a respack.def
#                   include/respack/respack.h LICENSE README-windows.txt
#   OUT_DIR/NAME.zip  that folder
# The folder is made afresh each time, so the zip never holds a file left from an earlier kit.
cmake_minimum_required(VERSION 3.20)

foreach(variable NAME OUT_DIR SOURCE_DIR VERSION DLL MINGW_IMPORT_LIBRARY MSVC_IMPORT_LIBRARY TOOL
                 STRIP)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "make_windows_kit.cmake needs -D${variable}=...")
  endif()
endforeach()

set(kit ${OUT_DIR}/${NAME})
set(zip ${OUT_DIR}/${NAME}.zip)
file(REMOVE_RECURSE ${kit})
file(REMOVE ${zip})
file(MAKE_DIRECTORY ${kit}/include/respack)

# The DLL and the tool without their debugging information (a RelWithDebInfo build carries it).
foreach(binary IN ITEMS ${DLL} ${TOOL})
  get_filename_component(binary_name ${binary} NAME)
  execute_process(COMMAND ${STRIP} --strip-unneeded -o ${kit}/${binary_name} ${binary}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${binary}: ${errors}")
  endif()
endforeach()

file(COPY ${MINGW_IMPORT_LIBRARY} ${MSVC_IMPORT_LIBRARY} ${SOURCE_DIR}/src/frame/respack.def
          ${SOURCE_DIR}/LICENSE DESTINATION ${kit})
file(COPY ${SOURCE_DIR}/include/respack/respack.h DESTINATION ${kit}/include/respack)

# The read-me with Windows line ends, for every editor there.
set(PROJECT_VERSION ${VERSION})
configure_file(${SOURCE_DIR}/cmake/README-windows.txt.in ${kit}/README-windows.txt @ONLY
               NEWLINE_STYLE CRLF)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${NAME}
                WORKING_DIRECTORY ${OUT_DIR} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot zip ${kit}: ${errors}")
endif()
message(STATUS "Windows kit: ${zip}")
