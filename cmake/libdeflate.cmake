# libdeflate inflates package entries (zlib still writes them). This file makes the target
# respack_libdeflate, which every user of libdeflate links.
#
# Natively the system's copy is used (Debian's libdeflate-dev). A Windows cross build compiles
# libdeflate here, as a static library, from the sources that scripts/install-deps.sh unpacks from
# Debian's source package; RESPACK_LIBDEFLATE_SOURCE_DIR names that folder.
if(TARGET respack_libdeflate)
  return()
endif()

if(NOT WIN32)
  find_path(RESPACK_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(RESPACK_LIBDEFLATE_LIBRARY NAMES deflate REQUIRED)
  add_library(respack_libdeflate UNKNOWN IMPORTED)
  set_target_properties(respack_libdeflate PROPERTIES
    IMPORTED_LOCATION "${RESPACK_LIBDEFLATE_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${RESPACK_LIBDEFLATE_INCLUDE_DIR}")
  return()
endif()

# The default is where scripts/install-deps.sh unpacks them, in the repository's build folder.
get_filename_component(respack_libdeflate_default
                       "${CMAKE_CURRENT_LIST_DIR}/../build/deps/libdeflate" ABSOLUTE)
set(RESPACK_LIBDEFLATE_SOURCE_DIR "${respack_libdeflate_default}" CACHE PATH
    "libdeflate's source tree for the Windows build (Debian's source package, unpacked)")
unset(respack_libdeflate_default)
if(NOT EXISTS "${RESPACK_LIBDEFLATE_SOURCE_DIR}/libdeflate.h" OR
   NOT EXISTS "${RESPACK_LIBDEFLATE_SOURCE_DIR}/lib/zlib_decompress.c")
  message(FATAL_ERROR "libdeflate's sources are not in ${RESPACK_LIBDEFLATE_SOURCE_DIR}: run "
          "scripts/install-deps.sh windows to unpack them there, or point "
          "RESPACK_LIBDEFLATE_SOURCE_DIR at an unpacked libdeflate source tree")
endif()

# What libdeflate's own Makefile builds for the zlib format, decompression and compression, without
# the gzip format. The x86 file detects the processor's features at run time to pick the SSE2/AVX2
# paths.
set(respack_libdeflate_sources
  lib/deflate_decompress.c lib/deflate_compress.c lib/zlib_decompress.c lib/zlib_compress.c
  lib/adler32.c lib/utils.c lib/x86/cpu_features.c)
list(TRANSFORM respack_libdeflate_sources PREPEND "${RESPACK_LIBDEFLATE_SOURCE_DIR}/")
add_library(respack_libdeflate STATIC ${respack_libdeflate_sources})
unset(respack_libdeflate_sources)
# A system include directory: libdeflate.h is not held to the project's warning set.
target_include_directories(respack_libdeflate SYSTEM PUBLIC "${RESPACK_LIBDEFLATE_SOURCE_DIR}")
set_target_properties(respack_libdeflate PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                    C_EXTENSIONS OFF)
# The flags of libdeflate's Makefile; its code is not built with the project's warnings as errors.
target_compile_options(respack_libdeflate PRIVATE -O2 -fomit-frame-pointer)
target_compile_definitions(respack_libdeflate PRIVATE _ANSI_SOURCE)
