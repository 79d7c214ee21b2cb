// The tool's command table, argument handling and exit codes.
#ifndef RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_
#define RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace respack::platform {
class FileSystem;
}

namespace respack::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the command ran and something failed
constexpr int kExitUsage = 2;    // the command line itself was wrong

// A command receives its operands (options already taken out) and returns the exit code.
using CommandFunction = int (*)(const std::vector<std::string>& operands);

// The options a command may take besides --help, as given on the command line.
struct CommandOptions {
  unsigned jobs = 0;         // -j N: how many threads may work at once; 0 when not given
  std::string directory;     // -C DIR: the folder names are relative to; empty when not given
  int level = 0;             // --level N: libdeflate's compression level; 0 when not given
  bool followLinks = false;  // -L: follow symbolic links instead of passing over them
  // --exclude PATTERN, once per time given: files whose entry names these match are left out.
  std::vector<std::string> excludes;
  // The file system a command that writes a package makes its files through; null for the
  // process's own. Never set from the command line: a program that runs commands in-process (a
  // test) sets it to watch or fail the command's file operations.
  platform::FileSystem* fileSystem = nullptr;
};

// The file system `options` names, or the process's.
platform::FileSystem& FileSystemOf(const CommandOptions& options);

// The options besides --help, -q and -v that a command accepts (a set of these bits).
constexpr unsigned kOptionJobs = 1;       // -j N
constexpr unsigned kOptionDirectory = 2;  // -C DIR
constexpr unsigned kOptionLevel = 4;      // --level N
constexpr unsigned kOptionFollow = 8;     // -L, --follow
constexpr unsigned kOptionExclude = 16;   // --exclude PATTERN, repeatable
constexpr unsigned kMostJobs = 256;       // the largest N that -j accepts

// A command that takes options receives them with its operands.
using OptionsCommandFunction = int (*)(const std::vector<std::string>& operands,
                                       const CommandOptions& options);

struct Command {
  const char* name;
  const char* operands;  // as shown in the usage line, e.g. "PACKAGE FOLDER"
  size_t minOperands;
  size_t maxOperands;
  const char* summary;  // one line for the command list
  const char* details;  // the rest of the command's help text
  CommandFunction run;  // null for a command that takes options
  // Set for a command that takes options, null for the others.
  OptionsCommandFunction runWithOptions;
  const char* options;  // the options as shown in the usage line, e.g. "[-j N]"; null for none
  unsigned accepted;    // the kOption bits of the options it takes; 0 for none
};

// Parses the command line, prints help or a usage error, or runs the command. Returns the exit
// code.
int RunCommandLine(int argc, char** argv);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_
