// Runs the respack tool as a separate program, the way a user or a script does, and captures its
// exit code and both output streams.
#ifndef RESPACK_TESTS_TOOL_TOOL_RUNNER_H_
#define RESPACK_TESTS_TOOL_TOOL_RUNNER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tool_testing {

struct ToolRun {
  int exitCode = -1;  // -1 when the tool did not exit normally
  std::string bytes;  // standard output, byte for byte (what `cat` writes)
  std::string out;    // standard output as text: line ends of either platform become '\n'
  std::string err;    // standard error as text
};

// Runs `respack ARGS...` in the current folder. The streams go to files in a scratch folder of its
// own, so that binary output arrives unchanged.
ToolRun RunTool(const std::vector<std::string>& arguments);

// Runs `WRAPPER... respack ARGS...`: the tool started by another program given on the same command
// line (for example `timeout -s KILL 0.2`). The wrapper's words are passed as they are.
ToolRun RunToolUnder(const std::vector<std::string>& wrapper,
                     const std::vector<std::string>& arguments);

// One line of the `list` and `create` listings: the two sizes, the ratio and the text after them.
struct SizeLine {
  uint64_t size = 0;
  uint64_t packedSize = 0;
  std::string ratio;
  std::string text;
};
// The lines of a listing after its heading; the last one is the total line.
std::vector<SizeLine> ParseSizeLines(const std::string& output);

// Every file below `root`, by its path relative to `root` ('/'-separated), with its bytes.
std::vector<std::pair<std::string, std::string>> ReadTree(const std::string& root);

}  // namespace tool_testing

#endif  // RESPACK_TESTS_TOOL_TOOL_RUNNER_H_
