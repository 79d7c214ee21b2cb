// The tool's commands. Each takes the operands its usage line names, already counted.
#ifndef RESPACK_TOOLS_RESPACK_COMMANDS_H_
#define RESPACK_TOOLS_RESPACK_COMMANDS_H_

#include <string>
#include <vector>

#include "command_line.h"

namespace respack::tool {

int RunCreate(const std::vector<std::string>& operands,
              const CommandOptions& options);  // [-j N] [-C DIR] [--level N] PACKAGE FOLDER
int RunList(const std::vector<std::string>& operands);     // PACKAGE
int RunExtract(const std::vector<std::string>& operands);  // PACKAGE [DEST]
int RunCat(const std::vector<std::string>& operands);      // PACKAGE NAME
int RunAdd(const std::vector<std::string>& operands,
           const CommandOptions& options);                 // [--level N] PACKAGE FILE NAME
int RunDelete(const std::vector<std::string>& operands);   // PACKAGE NAME
int RunCompact(const std::vector<std::string>& operands);  // PACKAGE
// Delete and compact take no options from the command line; these forms take the file system to
// write through (CommandOptions::fileSystem) all the same.
int RunDelete(const std::vector<std::string>& operands, const CommandOptions& options);
int RunCompact(const std::vector<std::string>& operands, const CommandOptions& options);
int RunVerify(const std::vector<std::string>& operands);  // PACKAGE

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_COMMANDS_H_
