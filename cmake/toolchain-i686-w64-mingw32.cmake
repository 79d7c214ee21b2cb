# Cross-compiles respack for 32-bit Windows with mingw-w64, and runs the test programs under wine.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(RESPACK_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model gives the C++ standard library its threads and mutexes; winpthread is then
# linked statically like the rest of the runtime. The plain names are the fallback.
find_program(CMAKE_C_COMPILER NAMES ${RESPACK_MINGW_TRIPLE}-gcc-posix ${RESPACK_MINGW_TRIPLE}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${RESPACK_MINGW_TRIPLE}-g++-posix ${RESPACK_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${RESPACK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RESPACK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RESPACK_WINE NAMES wine)
if(RESPACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RESPACK_WINE})
endif()
