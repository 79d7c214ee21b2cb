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

message(FATAL_ERROR "libdeflate for the Windows build is not set up yet")
