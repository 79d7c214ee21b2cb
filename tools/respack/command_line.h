// The tool's command table, argument handling and exit codes.
#ifndef RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_
#define RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_

#include <string>
#include <vector>

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the command ran and something failed
constexpr int kExitUsage = 2;    // the command line itself was wrong

// A command receives its operands (options already taken out) and returns the exit code.
using CommandFunction = int (*)(const std::vector<std::string>& operands);

struct Command {
  const char* name;
  const char* operands;  // as shown in the usage line, e.g. "PACKAGE FOLDER"
  size_t minOperands;
  size_t maxOperands;
  const char* summary;  // one line for the command list
  const char* details;  // the rest of the command's help text
  CommandFunction run;
};

// Parses the command line, prints help or a usage error, or runs the command. Returns the exit
// code.
int RunCommandLine(int argc, char** argv);

#endif  // RESPACK_TOOLS_RESPACK_COMMAND_LINE_H_
