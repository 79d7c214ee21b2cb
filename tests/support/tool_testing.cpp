#include "support/tool_testing.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "support/testing_support.h"

using namespace respack;

namespace fs = std::filesystem;

namespace tool_testing {

namespace {

#if defined(_WIN32)
// cmd.exe: double quotes; the entry names and paths the tests pass hold none themselves and never
// end in a backslash.
std::string Quote(const std::string& text) {
  return "\"" + text + "\"";
}
#else
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
#endif

// The tool writes its messages in text mode, which ends lines with "\r\n" on Windows.
std::string AsText(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

int ExitCodeOf(int status) {
#if defined(_WIN32)
  return status;
#else
  // std::system returns a wait status: the exit code sits in the second byte when the low seven
  // bits (the terminating signal) are zero.
  if (status == -1 || (status & 0x7F) != 0) return -1;
  return (status >> 8) & 0xFF;
#endif
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments) {
  return RunToolUnder({}, arguments);
}

ToolRun RunToolUnder(const std::vector<std::string>& wrapper,
                     const std::vector<std::string>& arguments) {
  testing_support::TempDir streams;
  const std::string outPath = streams.File("out");
  const std::string errPath = streams.File("err");
  std::string command;
  for (const std::string& word : wrapper) command += Quote(word) + " ";
  command += Quote(platform::NativePath(RESPACK_TOOL_PATH));
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  command += " >" + Quote(outPath) + " 2>" + Quote(errPath);
#if defined(_WIN32)
  // cmd /c drops the first and the last quote of a line that starts with one.
  command = "\"" + command + "\"";
#endif
  ToolRun run;
  run.exitCode = ExitCodeOf(std::system(command.c_str()));
  run.bytes = testing_support::ReadFile(outPath);
  run.out = AsText(run.bytes);
  run.err = AsText(testing_support::ReadFile(errPath));
  return run;
}

std::vector<SizeLine> ParseSizeLines(const std::string& output) {
  std::vector<SizeLine> lines;
  std::istringstream in(output);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    SizeLine parsed;
    fields >> parsed.size >> parsed.packedSize >> parsed.ratio;
    // The text follows the ratio after two spaces and may itself hold spaces.
    const size_t ratioEnd = fields.fail() ? std::string::npos : size_t(fields.tellg());
    if (ratioEnd == std::string::npos || line.compare(ratioEnd, 2, "  ") != 0) {
      ADD_FAILURE() << "not a size line: " << line;
      continue;
    }
    parsed.text = line.substr(ratioEnd + 2);
    lines.push_back(parsed);
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> ReadTree(const std::string& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(fs::path(root))) {
    if (!item.is_regular_file()) continue;
    files.emplace_back(fs::relative(item.path(), fs::path(root)).generic_string(),
                       testing_support::ReadFile(item.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> ListedNames(const ToolRun& listed) {
  std::vector<SizeLine> lines = ParseSizeLines(listed.out);
  if (!lines.empty()) lines.pop_back();  // the total line
  std::vector<std::string> names;
  for (const SizeLine& line : lines) names.push_back(line.text);
  return names;
}

std::string Prose(size_t length, uint32_t seed) {
  static const char* const kWords[] = {"resource ", "package ", "entry ", "the ", "of ",  "and ",
                                       "folder ",   "stream ",  "\n",     "a ",   "name "};
  std::string text;
  uint32_t state = seed * 2654435761u + 7;
  while (text.size() < length) {
    state = state * 1664525u + 1013904223u;
    text += kWords[(state >> 24) % (sizeof(kWords) / sizeof(kWords[0]))];
  }
  text.resize(length);
  return text;
}

void ExpectUsageErrors(const std::vector<UsageErrorCase>& cases) {
  for (const UsageErrorCase& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(2, run.exitCode) << c.message;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.message << ": " << run.err;
    EXPECT_EQ("", run.out) << c.message;
  }
}

}  // namespace tool_testing
