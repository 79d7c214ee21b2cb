// respack: builds, inspects and edits resource packages with the library's own reader and writers.
#include <cstdio>
#include <exception>
#include <new>

#include "command_line.h"

int main(int argc, char** argv) {
  try {
    return respack::tool::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("respack: out of memory\n", stderr);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "respack: %s\n", error.what());
  }
  return respack::tool::kExitFailure;
}
