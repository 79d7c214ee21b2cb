#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "level_compressor.h"
#include "platform/file.h"
#include "report.h"
#include "respack/respack.h"

namespace respack::tool {

namespace {

#define LEVEL_OPTION_HELP                                                                       \
  "  --level N  compress with libdeflate at level N, from 1 (fastest) to 12 (smallest),\n"      \
  "          instead of zlib's default level. The entries are ordinary zlib streams that any\n" \
  "          reader of packages inflates; higher levels pack smaller and take longer.\n"

#define PATTERN_HELP                                                                           \
  "\n"                                                                                         \
  "Patterns: '*' stands for any run of characters, separators included, and '?' for any\n"     \
  "one character; letter case of A-Z and '\\' versus '/' do not count, as when a host looks\n" \
  "names up. Quote patterns so that the shell leaves them alone: 'sprites/*.img'.\n"

// The most operands a command taking a list of them accepts.
constexpr size_t kAnyNumber = static_cast<size_t>(-1);

const Command kCommands[] = {
    {"create", "PACKAGE FOLDER", 2, 2, "build a package from every file below a folder",
     "Packs every file below FOLDER into a new package at PACKAGE, replacing any file there.\n"
     "Entry names begin with FOLDER as given (without trailing separators), joined with '\\',\n"
     "e.g. 'respack create demo.pkg sets' packs sets/a.img as 'sets\\a.img'. FOLDER must be a\n"
     "relative path without '.' or '..' parts: a host could not look up names that begin with\n"
     "a separator, a drive, '.' or '..'. To pack a folder given otherwise, use -C.\n"
     "Prints every packed file and reports every file that could not be packed, with the\n"
     "reason: a file whose name a host could not tell from one already packed (letter case of\n"
     "A-Z or '\\' versus '/' aside, e.g. 'A.txt' beside 'a.txt'), a file the package has no\n"
     "room for (a package stays below 2 GiB, its directory included), a file that cannot be\n"
     "read. Any such file fails the command (exit 1) and nothing is written: leave files out\n"
     "on purpose with --exclude. The package is written to a temporary file beside it\n"
     "('.~respack-XXXXXXXX.tmp') that replaces it only once complete and on the disk, so an\n"
     "interrupted or failed run leaves any package there as it was. Such temporary files are\n"
     "never packed. The package may not lie inside FOLDER.\n"
     "Symbolic links (and Windows junctions) below FOLDER are not followed: each is skipped\n"
     "and named on standard error, which is no failure. Use -L to follow them. FIFOs,\n"
     "sockets and devices are skipped the same way.\n"
     "\n"
     "Options:\n"
     "  -j N    compress with N threads at once (N from 1 to 256; default: one per processor\n"
     "          core). The package is the same byte for byte whatever N is, and so is the\n"
     "          output: files are reported in the order they are packed.\n"
     "  -C DIR  change to DIR first; FOLDER is then relative to DIR, and FOLDER '.' packs the\n"
     "          files below DIR under names relative to DIR ('respack create -C /data/sets\n"
     "          sets.pkg .' packs /data/sets/a.img as 'a.img'). PACKAGE stays relative to\n"
     "          the folder the command was started in.\n" LEVEL_OPTION_HELP
     "  -L, --follow  follow symbolic links: a link to a file is packed as that file, under\n"
     "          the link's name; a link to a folder is walked as a folder. A link that leads\n"
     "          nowhere, to the package being made, to a folder that holds the package, or to\n"
     "          a folder already being walked (a loop) is skipped, with the reason, and that\n"
     "          is no failure either.\n"
     "  --exclude PATTERN  leave out every file whose entry name PATTERN matches (the name\n"
     "          it would be packed under, e.g. 'sets\\*.tmp'); give it again for more\n"
     "          patterns. Excluded files are not read, and leaving them out is no failure.\n"
     "          As names are matched the way a host looks them up, a pattern that matches\n"
     "          one of two names differing only in letter case or separator matches both.\n"
     "          -v names each file excluded.\n" PATTERN_HELP,
     nullptr, RunCreate, "[-j N] [-C DIR] [--level N] [-L] [--exclude PATTERN]...",
     kOptionJobs | kOptionDirectory | kOptionLevel | kOptionFollow | kOptionExclude},
    {"list", "PACKAGE [PATTERN...]", 1, kAnyNumber, "list the entries of a package",
     "Prints one line per entry in directory order: unpacked size, packed size, packed size\n"
     "as a share of the unpacked size, and the name; then a total line. With PATTERNs, lists\n"
     "only the entries they match (see below). Fails (exit 1) when the package cannot be\n"
     "read, its directory is damaged (the readable entries are still listed) or a PATTERN\n"
     "matches no entry. Control characters in names are shown escaped ('\\x1b').\n"
     "With -v, also prints where the package's data and directory lie.\n" PATTERN_HELP,
     RunList, nullptr, nullptr, 0},
    {"extract", "PACKAGE [DEST [PATTERN...]]", 1, kAnyNumber, "write entries out as files",
     "Writes every entry below DEST (default: the current folder), turning the parts of its\n"
     "name between '\\' and '/' into folders; with PATTERNs, only the entries they match\n"
     "(see below). Names that would be written outside DEST are refused: absolute names,\n"
     "names with a drive or any ':', and names that climb out with '..'. So are names of\n"
     "Windows devices (CON, NUL, ...) and name parts ending in a dot or space. Fails (exit 1)\n"
     "when any entry was refused or could not be written, or a PATTERN matches no entry; the\n"
     "others are still extracted.\n" PATTERN_HELP,
     RunExtract, nullptr, nullptr, 0},
    {"cat", "PACKAGE NAME", 2, 2, "write one entry's bytes to standard output",
     "Looks NAME up the way the library does (letter case of A-Z and the choice of '\\' or\n"
     "'/' do not matter) and writes the entry's content, byte for byte, to standard output.\n",
     RunCat, nullptr, nullptr, 0},
    {"add", "PACKAGE FILE NAME", 3, 3, "add a file to a package, or replace an entry",
     "Packs FILE into the existing package PACKAGE under NAME. When the package already holds\n"
     "an entry of that name (compared the way the library looks names up), that entry is\n"
     "replaced under its stored name; otherwise a new entry is added. The package must not be\n"
     "in use by a program that has it mounted.\n"
     "\n"
     "Options:\n" LEVEL_OPTION_HELP,
     nullptr, RunAdd, "[--level N]", kOptionLevel},
    {"delete", "PACKAGE NAME...", 2, kAnyNumber, "delete entries from a package",
     "Removes the entries NAME (compared the way the library looks names up) and their packed\n"
     "bytes from the package, which shrinks accordingly. A NAME with '*' or '?' is a pattern\n"
     "(see below) and deletes every entry it matches. Fails (exit 1), deleting nothing, when\n"
     "a NAME designates no entry. The package is rewritten beside itself and replaced only\n"
     "once whole, so an interrupted run leaves it as it was. The package must not be in use\n"
     "by a program that has it mounted.\n" PATTERN_HELP,
     RunDelete, nullptr, nullptr, 0},
    {"compact", "PACKAGE", 1, 1, "rewrite a package without its unused bytes",
     "Rewrites PACKAGE without the bytes no entry uses (left behind when entries are replaced\n"
     "or deleted; 'list' and 'verify' report how many). The entries keep their order, names\n"
     "and packed bytes, byte for byte. The new package is written beside the old one and\n"
     "replaces it only once it is whole and on the disk, so an interrupted run leaves the old\n"
     "package. Fails (exit 1) when the package or an entry is damaged. The package must not\n"
     "be in use by a program that has it mounted.\n",
     RunCompact, nullptr, nullptr, 0},
    {"verify", "PACKAGE", 1, 1, "check that every entry inflates to its recorded size",
     "Inflates every entry and checks that it yields exactly the size the directory records.\n"
     "Reports each damaged entry and fails (exit 1) when any entry or the directory is\n"
     "damaged.\n",
     RunVerify, nullptr, nullptr, 0},
};

const char kToolSummary[] =
    "respack: builds, inspects and edits resource packages.\n"
    "\n"
    "Usage: respack COMMAND [ARGUMENTS]\n"
    "       respack COMMAND --help\n"
    "       respack --version\n"
    "\n"
    "Commands:\n";

const char kToolFooter[] =
    "\n"
    "Options of every command, before it or among its arguments: -q prints errors only;\n"
    "-v prints more detail.\n"
    "'create -j N' compresses with N threads at once (default: one per processor core);\n"
    "'create -C DIR' packs names relative to DIR; 'create --level N' and 'add --level N'\n"
    "compress with libdeflate at level N (1 to 12) instead of zlib's default;\n"
    "'create -L' follows symbolic links, which it otherwise skips; 'create --exclude PATTERN'\n"
    "leaves out the files whose entry names PATTERN matches.\n"
    "Exit status: 0 on success, 1 when the command failed, 2 when the command line is wrong.\n"
    "Put '--' before arguments that begin with '-'.\n";

// The value of an option: `attached` when it was written in the same argument ("-j2",
// "--level=9"), otherwise the next argument, which `i` then moves past. False when neither holds
// one.
bool TakeOptionValue(const char* attached, int argc, char** argv, int& i, std::string& value) {
  if (attached != nullptr) {
    value = attached;
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

// N of -j N: a whole number from 1 to kMostJobs, digits only.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value < 1 || value > kMostJobs) return false;
  jobs = value;
  return true;
}

// Takes -q/--quiet or -v/--verbose, which every command accepts; false for any other argument.
bool TakeVerbosityOption(const char* argument) {
  if (std::strcmp(argument, "-q") == 0 || std::strcmp(argument, "--quiet") == 0) {
    SetVerbosity(Verbosity::kQuiet);
    return true;
  }
  if (std::strcmp(argument, "-v") == 0 || std::strcmp(argument, "--verbose") == 0) {
    SetVerbosity(Verbosity::kVerbose);
    return true;
  }
  return false;
}

bool IsHelpOption(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

const Command* FindCommand(const char* name) {
  for (const Command& command : kCommands) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

// The options and operands of a usage line, e.g. "[-j N] PACKAGE FOLDER".
std::string UsageArguments(const Command& command) {
  std::string arguments = command.options != nullptr ? command.options : "";
  if (!arguments.empty()) arguments += ' ';
  return arguments + command.operands;
}

void PrintToolHelp(std::FILE* out) {
  std::fputs(kToolSummary, out);
  // The usage column is as wide as the widest usage up to kWidestUsageColumn; a longer usage
  // stands alone on its line, and its summary goes below it, in the summary column.
  constexpr int kWidestUsageColumn = 32;
  int width = 0;
  for (const Command& command : kCommands) {
    const int length = static_cast<int>(UsageArguments(command).size());
    if (length <= kWidestUsageColumn) width = std::max(width, length);
  }
  for (const Command& command : kCommands) {
    const std::string usage = UsageArguments(command);
    if (static_cast<int>(usage.size()) > width) {
      std::fprintf(out, "  %-8s %s\n  %-8s %-*s  %s\n", command.name, usage.c_str(), "", width, "",
                   command.summary);
    } else {
      std::fprintf(out, "  %-8s %-*s  %s\n", command.name, width, usage.c_str(), command.summary);
    }
  }
  std::fputs(kToolFooter, out);
}

void PrintUsageLine(const Command& command, std::FILE* out) {
  std::fprintf(out, "Usage: respack %s %s\n", command.name, UsageArguments(command).c_str());
}

void PrintCommandHelp(const Command& command) {
  PrintUsageLine(command, stdout);
  std::fprintf(stdout, "\n%s", command.details);
}

int UsageError(const Command* command, const std::string& message) {
  std::fprintf(stderr, "respack: %s\n", message.c_str());
  if (command != nullptr) {
    PrintUsageLine(*command, stderr);
    std::fprintf(stderr, "Try 'respack %s --help'.\n", command->name);
  } else {
    std::fputs("Try 'respack --help'.\n", stderr);
  }
  return kExitUsage;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  // -q and -v may come before the command as well as among its arguments.
  int at = 1;
  while (at < argc && TakeVerbosityOption(argv[at])) ++at;
  if (at >= argc) {
    PrintToolHelp(stderr);
    return kExitUsage;
  }
  const char* first = argv[at];
  if (IsHelpOption(first)) {
    PrintToolHelp(stdout);
    return kExitSuccess;
  }
  if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
    std::printf("respack %s\n", RESPACK_VERSION);
    return kExitSuccess;
  }
  if (std::strcmp(first, "help") == 0) {
    if (argc == at + 1) {
      PrintToolHelp(stdout);
      return kExitSuccess;
    }
    const Command* command = FindCommand(argv[at + 1]);
    if (command == nullptr || argc > at + 2) {
      return UsageError(nullptr, std::string("no help for '") + argv[at + 1] + "'");
    }
    PrintCommandHelp(*command);
    return kExitSuccess;
  }

  const Command* command = FindCommand(first);
  if (command == nullptr) {
    return UsageError(nullptr, std::string("unknown command '") + first + "'");
  }

  std::vector<std::string> operands;
  CommandOptions options;
  bool optionsEnded = false;
  for (int i = at + 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!optionsEnded && IsHelpOption(argument)) {
      PrintCommandHelp(*command);
      return kExitSuccess;
    }
    if (!optionsEnded && std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && TakeVerbosityOption(argument)) continue;
    const unsigned accepted = command->accepted;
    if (!optionsEnded && (accepted & kOptionJobs) != 0 && std::strncmp(argument, "-j", 2) == 0) {
      // -j N or -jN
      std::string value;
      if (!TakeOptionValue(argument[2] != '\0' ? argument + 2 : nullptr, argc, argv, i, value))
        return UsageError(command, "option '-j' needs a number");
      if (!ParseJobs(value, options.jobs)) {
        return UsageError(command, "-j: '" + value + "' is not a number of threads from 1 to " +
                                       std::to_string(kMostJobs));
      }
      continue;
    }
    if (!optionsEnded && (accepted & kOptionDirectory) != 0 &&
        std::strncmp(argument, "-C", 2) == 0) {
      // -C DIR or -CDIR
      if (!TakeOptionValue(argument[2] != '\0' ? argument + 2 : nullptr, argc, argv, i,
                           options.directory))
        return UsageError(command, "option '-C' needs a folder");
      if (options.directory.empty()) return UsageError(command, "-C: the folder is empty");
      continue;
    }
    if (!optionsEnded && (accepted & kOptionLevel) != 0 &&
        std::strncmp(argument, "--level", 7) == 0 && (argument[7] == '\0' || argument[7] == '=')) {
      // --level N or --level=N
      std::string value;
      if (!TakeOptionValue(argument[7] == '=' ? argument + 8 : nullptr, argc, argv, i, value))
        return UsageError(command, "option '--level' needs a number");
      if (!ParseLevel(value, options.level)) {
        return UsageError(command, "--level: '" + value + "' is not a level from " +
                                       std::to_string(kLeastLevel) + " to " +
                                       std::to_string(kMostLevel));
      }
      continue;
    }
    if (!optionsEnded && (accepted & kOptionFollow) != 0 &&
        (std::strcmp(argument, "-L") == 0 || std::strcmp(argument, "--follow") == 0)) {
      options.followLinks = true;
      continue;
    }
    if (!optionsEnded && (accepted & kOptionExclude) != 0 &&
        std::strncmp(argument, "--exclude", 9) == 0 &&
        (argument[9] == '\0' || argument[9] == '=')) {
      // --exclude PATTERN or --exclude=PATTERN, as often as needed
      std::string pattern;
      if (!TakeOptionValue(argument[9] == '=' ? argument + 10 : nullptr, argc, argv, i, pattern))
        return UsageError(command, "option '--exclude' needs a pattern");
      if (pattern.empty()) return UsageError(command, "--exclude: the pattern is empty");
      options.excludes.push_back(pattern);
      continue;
    }
    if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
      return UsageError(command, std::string("unknown option '") + argument + "'");
    }
    operands.emplace_back(argument);
  }
  if (operands.size() < command->minOperands) {
    return UsageError(command, std::string(command->name) + ": missing arguments");
  }
  if (operands.size() > command->maxOperands) {
    return UsageError(command, std::string(command->name) + ": too many arguments");
  }
  // Every command's first operand is the package. Packages are read in place (mapped) and edits
  // replace the file, so neither standard input nor standard output can stand for one.
  if (!operands.empty() && operands[0] == "-") {
    return UsageError(command, std::string(command->name) +
                                   ": '-' cannot be a package: a package is read in place and "
                                   "replaced whole, so it must be a file; give its path");
  }
  if (command->runWithOptions != nullptr) return command->runWithOptions(operands, options);
  return command->run(operands);
}

platform::FileSystem& FileSystemOf(const CommandOptions& options) {
  return options.fileSystem != nullptr ? *options.fileSystem : platform::DefaultFileSystem();
}

}  // namespace respack::tool
