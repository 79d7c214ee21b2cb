# Install rules: the shared library, its header, a CMake package (find_package(respack) gives the
# target respack::respack) and respack.pc for pkg-config; the respack tool too when it is built.
#
# Only the shared library is installed. The static core is not: it is the library's inside, with
# no interface of its own (its headers are internal and change freely), and without the shared
# library's load and unload handling it would not mount package.cfg. Hosts use the three functions
# of respack.h, which the shared library exports.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(RESPACK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/respack
    CACHE STRING "Folder, below the install prefix, for respack's CMake package files")

install(TARGETS respack EXPORT respackTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT respack_Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT respack_Runtime
          NAMELINK_COMPONENT respack_Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT respack_Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/respack/respack.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/respack COMPONENT respack_Development)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT respack_Runtime)
# On Windows the mingw-w64 import library (librespack.dll.a) comes with the target above; beside it
# go the export list and the import library for Microsoft's linker made from it (respack.lib).
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/src/frame/respack.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT respack_Development)
  if(RESPACK_MSVC_IMPORT_LIBRARY)
    install(FILES ${RESPACK_MSVC_IMPORT_LIBRARY}
            DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT respack_Development)
  endif()
endif()
# The tool is installed when it was built: a build of the library alone (`--target respack`, as
# README.md and docs/windows.md show) configures the tool's target without building it, and its
# install then leaves the tool out instead of failing.
if(TARGET respack_tool)
  install(TARGETS respack_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT respack_Tools
          OPTIONAL)
endif()

# The CMake package. respack's own dependencies (zlib, libdeflate, and on Windows the C and C++
# runtimes, all linked into the DLL) are private to the shared library, so the package asks
# nothing of the consumer's build.
install(EXPORT respackTargets NAMESPACE respack:: FILE respackTargets.cmake
        DESTINATION ${RESPACK_INSTALL_CMAKEDIR} COMPONENT respack_Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/respackConfig.cmake.in
  ${PROJECT_BINARY_DIR}/respackConfig.cmake INSTALL_DESTINATION ${RESPACK_INSTALL_CMAKEDIR})
# One major version keeps one binary interface: the soname is librespack.so.MAJOR.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/respackConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/respackConfig.cmake
              ${PROJECT_BINARY_DIR}/respackConfigVersion.cmake
        DESTINATION ${RESPACK_INSTALL_CMAKEDIR} COMPONENT respack_Development)

# respack.pc. Its prefix is the one the files are installed under, which `cmake --install --prefix`
# may change after configuration, so the file is finished at install time. (A prefix relative to
# the .pc file's own folder would make /usr look like a folder of its own to pkg-config, which
# would then hand out -I/usr/include.)
set(RESPACK_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(RESPACK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(RESPACK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# What a static link would need beside the library. The DLL holds all of it already.
if(WIN32)
  set(RESPACK_PC_LIBS_PRIVATE "")
else()
  set(RESPACK_PC_LIBS_PRIVATE "-ldeflate -lz")
endif()
set(RESPACK_PC_PREFIX "@RESPACK_PC_PREFIX@")  # kept for the install step
configure_file(${PROJECT_SOURCE_DIR}/cmake/respack.pc.in ${PROJECT_BINARY_DIR}/respack.pc.in @ONLY)
install(CODE "set(RESPACK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/respack.pc.in\" \"${PROJECT_BINARY_DIR}/respack.pc\" @ONLY)"
  COMPONENT respack_Development)
install(FILES ${PROJECT_BINARY_DIR}/respack.pc DESTINATION ${RESPACK_INSTALL_PKGCONFIGDIR}
        COMPONENT respack_Development)
