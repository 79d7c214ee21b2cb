// What the tool's tests share: running the respack tool as a separate program, the way a user or a
// script does, capturing its exit code and both output streams; a scratch folder that is the
// current folder while a test runs; and readers of the tool's listings.
#ifndef RESPACK_TESTS_SUPPORT_TOOL_TESTING_H_
#define RESPACK_TESTS_SUPPORT_TOOL_TESTING_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tool_testing {

// The scratch files every tool test makes and reads.
using respack::testing_support::PackageBytes;
using respack::testing_support::ReadFile;
using respack::testing_support::ScopedCurrentDirectory;
using respack::testing_support::TempDir;
using respack::testing_support::WriteFile;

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

// The entry names of a `list` listing, in order, without its total line.
std::vector<std::string> ListedNames(const ToolRun& listed);

// Every file below `root`, by its path relative to `root` ('/'-separated), with its bytes.
std::vector<std::pair<std::string, std::string>> ReadTree(const std::string& root);

// Text that packs about as well as real documents: words drawn from a small vocabulary, the same
// for the same length and seed.
std::string Prose(size_t length, uint32_t seed);

// Whether `text` (the tool's output, say) holds `part`.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A command line the tool must refuse as a usage error, and words its message must hold.
struct UsageErrorCase {
  std::vector<std::string> arguments;
  const char* message;
};
// Runs each case and checks that it exits with 2, says its message on standard error and prints
// nothing on standard output.
void ExpectUsageErrors(const std::vector<UsageErrorCase>& cases);

// A test that runs in a scratch folder of its own, which is the current folder from before the
// fixture's constructor runs until after its destructor: the tool is run on relative paths there.
// `Base` is ::testing::Test or a ::testing::TestWithParam.
template <class Base = ::testing::Test>
class InScratchFolder : public Base {
 protected:
  TempDir dir_;
  ScopedCurrentDirectory here_{dir_.path()};
};

}  // namespace tool_testing

#endif  // RESPACK_TESTS_SUPPORT_TOOL_TESTING_H_
