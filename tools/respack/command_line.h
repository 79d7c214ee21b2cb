// The tool's command line: the commands, their options, help and exit codes. Parsed with CLI11.
#ifndef RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_
#define RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace respack::platform {
class FileSystem;
}

namespace respack::tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the command ran and something failed
constexpr int kExitUsage = 2;    // the command line itself was wrong

// The options a command may take besides --help, -q and -v, as given on the command line. Each
// command reads only those it accepts; the others keep their defaults.
struct CommandOptions {
  unsigned jobs = 0;         // -j N: how many threads may work at once; 0 when not given
  std::string directory;     // -C DIR (extract also -d DIR); empty when not given
  int level = 0;             // --level N: libdeflate's compression level; 0 when not given
  bool followLinks = false;  // -L: follow symbolic links instead of passing over them
  // --exclude PATTERN, once per time given: files whose entry names these match are left out.
  std::vector<std::string> excludes;
  std::optional<std::string> entryName;  // add --as NAME: the entry name of the one file added
  bool keepOldFiles = false;             // extract -k: leave files already there alone
  bool keepMissing = false;              // update --keep-missing: keep entries whose files are gone
  bool namesOnly = false;                // list -1: names only, one a line
  bool raw = false;   // list -1 --raw: names byte for byte, control characters included
  bool json = false;  // list --json, verify --json
  // The file system a command that builds or edits a package makes its files, searches its
  // folders and reads its source files through; null for the process's own. Never set from the
  // command line: a program that runs commands in-process (a test) sets it to watch or fail the
  // command's file operations.
  platform::FileSystem* fileSystem = nullptr;
};

// The file system `options` names, or the process's.
platform::FileSystem& FileSystemOf(const CommandOptions& options);

constexpr unsigned kMostJobs = 256;  // the largest N that -j accepts
// The -j value, or one thread per processor core when it was not given.
unsigned JobsFor(const CommandOptions& options);

// A command receives its operands (options already taken out, counted against its usage) and its
// options, and returns the exit code.
using CommandFunction = int (*)(const std::vector<std::string>& operands,
                                const CommandOptions& options);

// Parses the command line, prints help or a usage error, or runs the command. Returns the exit
// code.
int RunCommandLine(int argc, char** argv);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_
