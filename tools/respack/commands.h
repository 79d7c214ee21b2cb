// The tool's commands. Each takes the operands its usage line names, already counted, and the
// options it accepts (command_line.h); a program that runs them in-process may leave the options
// at their defaults.
#ifndef RESPACK_TOOLS_RESPACK_COMMANDS_H_
#define RESPACK_TOOLS_RESPACK_COMMANDS_H_

#include <string>
#include <vector>

#include "command_line.h"

namespace respack::tool {

// PACKAGE FOLDER; -j, -C, --level, -L, --exclude.
int RunCreate(const std::vector<std::string>& operands,
              const CommandOptions& options = CommandOptions());
// PACKAGE FOLDER; the options of create and --keep-missing.
int RunUpdate(const std::vector<std::string>& operands,
              const CommandOptions& options = CommandOptions());
// PACKAGE [PATTERN...]; -1, --raw, --json.
int RunList(const std::vector<std::string>& operands,
            const CommandOptions& options = CommandOptions());
// PACKAGE [PATTERN...]; -C DIR, -k, -j.
int RunExtract(const std::vector<std::string>& operands,
               const CommandOptions& options = CommandOptions());
// PACKAGE NAME...
int RunCat(const std::vector<std::string>& operands,
           const CommandOptions& options = CommandOptions());
// PACKAGE PATH...; -C, --as, --level, -L, --exclude.
int RunAdd(const std::vector<std::string>& operands,
           const CommandOptions& options = CommandOptions());
// PACKAGE NAME...
int RunDelete(const std::vector<std::string>& operands,
              const CommandOptions& options = CommandOptions());
// PACKAGE
int RunCompact(const std::vector<std::string>& operands,
               const CommandOptions& options = CommandOptions());
// PACKAGE; --json.
int RunVerify(const std::vector<std::string>& operands,
              const CommandOptions& options = CommandOptions());

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_COMMANDS_H_
