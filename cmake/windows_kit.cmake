# The Windows kit: `cmake --build BUILD --target respack_windows_kit` in a Windows build with the
# tool makes BUILD/respack-VERSION-win32.zip, whose one folder respack-VERSION-win32/ holds what a
# Windows programmer needs: the DLL, both import libraries, the export list, the header, the tool,
# the license and README-windows.txt. scripts/package-windows.sh configures such a build and runs
# this target. The DLL and the tool are copied without their debugging information.
if(NOT TARGET respack_tool)
  return()
endif()

set(RESPACK_WINDOWS_KIT_NAME respack-${PROJECT_VERSION}-win32)
if(RESPACK_MSVC_IMPORT_LIBRARY)
  add_custom_target(respack_windows_kit
    COMMAND ${CMAKE_COMMAND}
            -DNAME=${RESPACK_WINDOWS_KIT_NAME}
            -DOUT_DIR=${PROJECT_BINARY_DIR}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DVERSION=${PROJECT_VERSION}
            -DDLL=$<TARGET_FILE:respack>
            -DMINGW_IMPORT_LIBRARY=$<TARGET_LINKER_FILE:respack>
            -DMSVC_IMPORT_LIBRARY=${RESPACK_MSVC_IMPORT_LIBRARY}
            -DTOOL=$<TARGET_FILE:respack_tool>
            -DSTRIP=${CMAKE_STRIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/make_windows_kit.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_windows_kit.cmake
            ${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in
    COMMENT "Making the Windows kit ${RESPACK_WINDOWS_KIT_NAME}.zip"
    VERBATIM)
  add_dependencies(respack_windows_kit respack respack_tool)
else()
  add_custom_target(respack_windows_kit
    COMMAND ${CMAKE_COMMAND} -E echo
            "The Windows kit needs llvm-dlltool for respack.lib: run scripts/install-deps.sh windows"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
