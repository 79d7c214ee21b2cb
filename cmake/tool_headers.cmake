# The header-only libraries the respack tool is written with: CLI11 (its command line) and
# nlohmann's JSON (its --json output), as the interface target respack_tool_headers.
#
# Natively their CMake packages are found as usual. A cross build (the Windows tool) uses the same
# headers, which Debian installs for the build machine only: their two folders alone are linked
# into the build tree and put on the tool's include path, so that no other header of the build
# machine can stand in for one of the target's.
if(TARGET respack_tool_headers)
  return()
endif()
add_library(respack_tool_headers INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  target_link_libraries(respack_tool_headers INTERFACE CLI11::CLI11 nlohmann_json::nlohmann_json)
  return()
endif()
set(respack_tool_header_dir ${PROJECT_BINARY_DIR}/tool_headers)
file(MAKE_DIRECTORY ${respack_tool_header_dir})
foreach(header IN ITEMS CLI/CLI.hpp nlohmann/json.hpp)
  get_filename_component(folder ${header} DIRECTORY)
  find_path(RESPACK_${folder}_INCLUDE_DIR ${header} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RESPACK_${folder}_INCLUDE_DIR)
    message(FATAL_ERROR "${header} not found: install libcli11-dev and nlohmann-json3-dev "
                        "(scripts/install-deps.sh linux)")
  endif()
  if(NOT EXISTS ${respack_tool_header_dir}/${folder})
    file(CREATE_LINK ${RESPACK_${folder}_INCLUDE_DIR}/${folder}
         ${respack_tool_header_dir}/${folder} SYMBOLIC)
  endif()
endforeach()
target_include_directories(respack_tool_headers SYSTEM INTERFACE ${respack_tool_header_dir})
