/*
 * Parses respack's command line with CLI11 and runs exactly one command, or the help, or the
 * version. The kCommands table drives everything: it gives the usage lines, the help texts, one
 * CLI11 subcommand per row, and the option bits AddOptions registers for it. RunCommandLine splits
 * off the operands after "--", then Parse runs CLI11 over the rest. For a chosen command,
 * RunCommand judges the collected option strings and the operand counts before calling the
 * command's run function. Values are kept as typed until after the parse, so usage errors can
 * quote them.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "authoring/parallel_entry_packer.h"
#include "commands.h"
#include "level_compressor.h"
#include "platform/file.h"
#include "report.h"
#include "respack/respack.h"

namespace respack::tool {

namespace {

// Spliced by string-literal concatenation into the details of create and add, the two commands
// that take --level.
#define LEVEL_OPTION_HELP                                                                       \
  "  --level N  compress with libdeflate at level N, from 1 (fastest) to 12 (smallest),\n"      \
  "          instead of zlib's default level. The entries are ordinary zlib streams that any\n" \
  "          reader of packages inflates; higher levels pack smaller and take longer.\n"

// Appended to the details of every command that takes patterns or names, so the matching rules
// read the same everywhere.
#define PATTERN_HELP                                                                           \
  "\n"                                                                                         \
  "Patterns: '*' stands for any run of characters, separators included, and '?' for any\n"     \
  "one character; letter case of A-Z and '\\' versus '/' do not count, as when a host looks\n" \
  "names up. Quote patterns so that the shell leaves them alone: 'sprites/*.img'.\n"

// Shared by list and verify, the two commands with --json.
#define JSON_NAMES_HELP                                                                         \
  "Names are JSON strings: a name whose bytes are valid UTF-8 is given as it is; any other\n"   \
  "name is read byte by byte as Latin-1 (each byte one character, U+0000 to U+00FF) and its\n"  \
  "object also holds \"nameHex\", the name's bytes in hexadecimal, so that every name can be\n" \
  "had back byte for byte.\n"

// The options besides --help, -q and -v that a command accepts (a set of these bits).
enum : unsigned {
  // Bits of Command::accepted, tested one by one in AddOptions. kOptionDirectory and
  // kOptionDestination both register -C, so a row that held both would register -C twice.
  kOptionJobs = 1 << 0,         // -j N
  kOptionDirectory = 1 << 1,    // -C DIR
  kOptionDestination = 1 << 2,  // -C DIR, -d DIR (extract)
  kOptionLevel = 1 << 3,        // --level N
  kOptionFollow = 1 << 4,       // -L, --follow
  kOptionExclude = 1 << 5,      // --exclude PATTERN, repeatable
  kOptionAs = 1 << 6,           // --as NAME
  kOptionKeepOld = 1 << 7,      // -k, --keep-old-files
  kOptionKeepMissing = 1 << 8,  // --keep-missing
  kOptionNamesOnly = 1 << 9,    // -1, --raw
  kOptionJson = 1 << 10,        // --json
};

// create and update share these; update adds kOptionKeepMissing to them.
constexpr unsigned kBuildOptions =
    kOptionJobs | kOptionDirectory | kOptionLevel | kOptionFollow | kOptionExclude;

// The most operands a command taking a list of them accepts.
constexpr size_t kAnyNumber = static_cast<size_t>(-1);

// One row of kCommands. The row's index is also the index of its subcommand and its Collected in
// Parser, which is how a parsed subcommand is traced back to its row.
struct Command {
  const char* name;
  const char* options;   // as shown in the usage line, e.g. "[-j N]"; empty for none
  const char* operands;  // as shown in the usage line, e.g. "PACKAGE FOLDER"
  // Operand counts are judged in RunCommand, not by CLI11, and include PACKAGE. Every row has at
  // least 1, so RunCommand may read operands[0].
  size_t minOperands;
  // kAnyNumber for commands that take a list. Being the largest size_t, it never fails the upper
  // bound check.
  size_t maxOperands;
  const char* summary;  // one line for the command list
  const char* details;  // the rest of the command's help text
  // Called by RunCommand with the operands and the judged options; its return value is the
  // process's exit code.
  CommandFunction run;
  // Only the option bits set here are registered for the command, so any other option is reported
  // as unknown.
  unsigned accepted;  // the options it takes
};

// The order of the rows is the order of the tool help's command list.
const Command kCommands[] = {
    {"create", "[-j N] [-C DIR] [--level N] [-L] [--exclude PATTERN]...", "PACKAGE FOLDER", 2, 2,
     "build a package from every file below a folder",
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
     "sockets and devices are skipped the same way. To bring an existing package in step\n"
     "with a folder that changed, without packing again the files that did not, use update.\n"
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
     RunCreate, kBuildOptions},
    {"update", "[-j N] [-C DIR] [--level N] [-L] [--exclude PATTERN]... [--keep-missing]",
     "PACKAGE FOLDER", 2, 2, "bring a package in step with a folder, packing only what changed",
     "Brings the package PACKAGE in step with FOLDER: afterwards it holds exactly the entries\n"
     "'respack create PACKAGE FOLDER' (with the same options) would make, under the same names\n"
     "and in the same order, with the same content. A file whose entry inflates to exactly its\n"
     "bytes (compared byte for byte) keeps its packed bytes: they are copied, not compressed\n"
     "again, whatever --level says (so a new --level packs only what changed; create packs\n"
     "all). Changed and new files are packed, and so is a file whose entry is damaged, which\n"
     "repairs it; entries whose files are gone are removed. When nothing changed, the package\n"
     "is left as it is, not rewritten. Otherwise it is written beside itself and replaces the\n"
     "old one only once whole and on the disk, as for create: a failed or interrupted run\n"
     "leaves the old package as it was. A file create would refuse fails the command in the\n"
     "same way.\n"
     "A PACKAGE that does not exist yet is made as create makes it.\n"
     "Prints each file added or changed and each entry removed, then a summary; -v also names\n"
     "each file whose entry kept its packed bytes.\n"
     "\n"
     "Options: those of create (see 'respack create --help'; -j packs the changed files on N\n"
     "threads and reads and compares the others on N threads), and\n"
     "  --keep-missing  keep the entries whose files are gone from FOLDER, each right after\n"
     "          the entry that came before it in the package (first when none did).\n"
     "          An entry whose name a host could not tell from a file's is replaced all the\n"
     "          same.\n" PATTERN_HELP,
     RunUpdate, kBuildOptions | kOptionKeepMissing},
    {"list", "[-1 [--raw]] [--json]", "PACKAGE [PATTERN...]", 1, kAnyNumber,
     "list the entries of a package",
     "Prints one line per entry in directory order: unpacked size, packed size, packed size\n"
     "as a share of the unpacked size, and the name; then a total line. With PATTERNs, lists\n"
     "only the entries they match (see below). Fails (exit 1) when the package cannot be\n"
     "read, its directory is damaged (the readable entries are still listed) or a PATTERN\n"
     "matches no entry. Control characters in names are shown escaped ('\\x1b').\n"
     "With -v, also prints where the package's data and directory lie.\n"
     "\n"
     "Options:\n"
     "  -1      print the names alone, one a line, with control characters escaped as above\n"
     "          (so that a name holding a line break still takes one line).\n"
     "  --raw   with -1: print every name byte for byte, control characters included.\n"
     "  --json  print one JSON object: {\"package\": PATH, \"entries\": [{\"name\": NAME,\n"
     "          \"size\": N, \"packedSize\": N, \"offset\": N}, ...], \"unusedBytes\": N}, with\n"
     "          \"damage\": REASON when the directory is damaged.\n" JSON_NAMES_HELP PATTERN_HELP,
     RunList, kOptionNamesOnly | kOptionJson},
    {"extract", "[-C DIR] [-k] [-j N]", "PACKAGE [PATTERN...]", 1, kAnyNumber,
     "write entries out as files",
     "Writes every entry of PACKAGE (or those the PATTERNs match, see below) as files below\n"
     "the folder given with -C (default: the current folder), turning the parts of each name\n"
     "between '\\' and '/' into folders. A file already there is replaced without a word (it\n"
     "keeps its old content until the new one is complete), unless -k is given. Names that\n"
     "would be written outside the folder are refused: absolute names, names with a drive or\n"
     "any ':', and names that climb out with '..'. So are names of Windows devices (CON, NUL,\n"
     "...) and name parts ending in a dot or space, and nothing is written through a symbolic\n"
     "link already in the folder. Every PATTERN must match an entry: one that matches none\n"
     "fails the command (exit 1) before anything is written, so 'respack extract PACKAGE out'\n"
     "writes nothing when no entry is named 'out' (write below the folder out with -C out).\n"
     "Fails (exit 1) when any entry was refused, kept or could not be written; the others are\n"
     "still extracted.\n"
     "\n"
     "Options:\n"
     "  -C DIR, -d DIR  write below DIR, which is made first when missing.\n"
     "  -k, --keep-old-files  leave every file (or link) already there alone: each is\n"
     "          reported, and the command fails (exit 1) once the others are written.\n"
     "  -j N    inflate and write N entries at once (N from 1 to 256; default: one per\n"
     "          processor core). The files and the output are the same whatever N is:\n"
     "          entries are reported in directory order.\n" PATTERN_HELP,
     RunExtract, kOptionDestination | kOptionKeepOld | kOptionJobs},
    {"cat", "", "PACKAGE NAME...", 2, kAnyNumber, "write entries' bytes to standard output",
     "Writes the content of the entries the NAMEs designate to standard output, byte for\n"
     "byte, one after another. A NAME is looked up the way the library does (letter case of\n"
     "A-Z and the choice of '\\' or '/' do not matter); a NAME with '*' or '?' is a pattern\n"
     "(see below) and designates every entry it matches. The entries are written in directory\n"
     "order, each once, whatever the order of the NAMEs. Fails (exit 1), writing nothing, when\n"
     "a NAME designates no entry.\n" PATTERN_HELP,
     RunCat, 0},
    {"add", "[-C DIR] [--as NAME] [--level N] [-L] [--exclude PATTERN]...", "PACKAGE PATH...", 2,
     kAnyNumber, "add files and folders to a package, or replace entries",
     "Packs files into the existing package PACKAGE, all in one edit: the package changes\n"
     "whole, or not at all. A PATH is a file or a folder, whose files are all added. Files are\n"
     "named as create names them: by PATH as given, joined with '\\' to the names below a\n"
     "folder ('respack add demo.pkg sets' adds sets/new.img as 'sets\\new.img'). A PATH must\n"
     "be relative without '.' or '..' parts unless -C DIR is given. When the package already\n"
     "holds an entry of a file's name (compared the way the library looks names up), that\n"
     "entry is replaced and keeps its stored name; otherwise a new entry is added. Names that\n"
     "extract refuses are refused, and so are two files whose names a host could not tell\n"
     "apart. Any file that cannot be added fails the command (exit 1), and the package is\n"
     "left as it was. Links below a folder are skipped unless -L is given, as for create.\n"
     "The package must not be in use by a program that has it mounted.\n"
     "\n"
     "Options:\n"
     "  -C DIR  PATHs are relative to DIR, and PATH '.' adds the files below DIR under names\n"
     "          relative to DIR. PACKAGE stays relative to the folder the command started in.\n"
     "  --as NAME  add the one file PATH under the entry name NAME instead\n"
     "          (respack add demo.pkg new.img --as 'sets\\new.img' -- the quotes keep the\n"
     "          shell from taking the backslash).\n" LEVEL_OPTION_HELP
     "  -L, --follow  follow symbolic links below a folder, as create does.\n"
     "  --exclude PATTERN  leave out, unread, the files whose entry names PATTERN matches, as\n"
     "          create does; give it again for more patterns.\n" PATTERN_HELP,
     RunAdd, kOptionDirectory | kOptionAs | kOptionLevel | kOptionFollow | kOptionExclude},
    {"delete", "", "PACKAGE NAME...", 2, kAnyNumber, "delete entries from a package",
     "Removes the entries NAME (compared the way the library looks names up) and their packed\n"
     "bytes from the package, which shrinks accordingly. A NAME with '*' or '?' is a pattern\n"
     "(see below) and deletes every entry it matches. Fails (exit 1), deleting nothing, when\n"
     "a NAME designates no entry. The package is rewritten beside itself and replaced only\n"
     "once whole, so an interrupted run leaves it as it was. The package must not be in use\n"
     "by a program that has it mounted.\n" PATTERN_HELP,
     RunDelete, 0},
    {"compact", "", "PACKAGE", 1, 1, "rewrite a package without its unused bytes",
     "Rewrites PACKAGE without the bytes no entry uses (left behind when entries are replaced,\n"
     "and any after the directory; 'list' and 'verify' report how many). The entries keep\n"
     "their order, names and packed bytes, byte for byte. The new package is written beside\n"
     "the old one and replaces it only once it is whole and on the disk, so an interrupted run\n"
     "leaves the old package. Fails (exit 1) when the package or an entry is damaged. The\n"
     "package must not be in use by a program that has it mounted.\n",
     RunCompact, 0},
    {"verify", "[--json]", "PACKAGE", 1, 1, "check that every entry inflates to its recorded size",
     "Inflates every entry and checks that it yields exactly the size the directory records,\n"
     "and checks the directory as every edit does: no empty name or one holding a zero byte,\n"
     "no two names a host cannot tell apart, no entries sharing packed bytes. Reports each\n"
     "damaged entry and fails (exit 1) when any entry or the directory is damaged.\n"
     "\n"
     "Options:\n"
     "  --json  print one JSON object instead: {\"package\": PATH, \"checked\": N, \"intact\":\n"
     "          true or false, \"damaged\": [{\"name\": NAME, \"reason\": TEXT}, ...],\n"
     "          \"unusedBytes\": N}, with \"damage\": REASON when the directory is damaged.\n"
     "          Errors that stop the check (no such file, not a package) still go to\n"
     "          standard error alone.\n" JSON_NAMES_HELP,
     RunVerify, kOptionJson},
};

// Printed by PrintToolHelp before the command lines.
const char kToolSummary[] =
    "respack: builds, inspects and edits resource packages.\n"
    "\n"
    "Usage: respack COMMAND [ARGUMENTS]\n"
    "  or:  respack COMMAND --help\n"
    "  or:  respack --version\n"
    "\n"
    "Commands:\n";

// Printed by PrintToolHelp after the command lines; the exit codes stated here are those of
// kExitSuccess, kExitFailure and kExitUsage.
const char kToolFooter[] =
    "\n"
    "Options of every command, before it or among its arguments: -q prints errors only;\n"
    "-v prints more detail.\n"
    "'create -j N' and 'update -j N' compress with N threads at once (default: one per\n"
    "processor core), 'extract -j N' writes N entries at once; 'create -C DIR' packs names\n"
    "relative to DIR; 'create --level N' and 'add --level N' compress with libdeflate at\n"
    "level N (1 to 12) instead of zlib's default; 'create -L' follows symbolic links, which\n"
    "it otherwise skips; 'create --exclude PATTERN' leaves out the files whose entry names\n"
    "PATTERN matches. update takes these options too, add all of them but -j; see each\n"
    "command's --help.\n"
    "Exit status: 0 on success, 1 when the command failed, 2 when the command line is wrong.\n"
    "Put '--' before arguments that begin with '-'.\n";

// N of -j N: a whole number from 1 to kMostJobs, digits only.
bool ParseJobs(const std::string& text, unsigned& jobs) {
  // At most four characters are accepted before converting, so the value can reach at most 9999
  // and never overflows unsigned. Signs and spaces fail the digit test; leading zeros pass, so
  // "0008" gives 8.
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  // "0" passes the digit loop and is refused here. On failure `jobs` is left as it was.
  if (value < 1 || value > kMostJobs) return false;
  jobs = value;
  return true;
}

// The options and operands of a usage line, e.g. "[-j N] PACKAGE FOLDER".
std::string UsageArguments(const Command& command) {
  // For example, compact's row gives "PACKAGE", and verify's gives "[--json] PACKAGE". No space is
  // added when a command has no options.
  std::string arguments = command.options;
  if (!arguments.empty()) arguments += ' ';
  return arguments + command.operands;
}

void PrintToolHelp(std::FILE* out) {
  std::fputs(kToolSummary, out);
  // The usage column is as wide as the widest usage up to kWidestUsageColumn; a longer usage
  // stands alone on its line, and its summary goes below it, in the summary column.
  constexpr int kWidestUsageColumn = 32;
  // With the rows as they are, width comes out as 16, from verify's "[--json] PACKAGE". cat's 15
  // characters fit in the column. create, list and the other long usages exceed 32 and are not
  // counted. If every usage exceeded 32, width would stay 0.
  int width = 0;
  for (const Command& command : kCommands) {
    const int length = static_cast<int>(UsageArguments(command).size());
    if (length <= kWidestUsageColumn) width = std::max(width, length);
  }
  for (const Command& command : kCommands) {
    const std::string usage = UsageArguments(command);
    // Any usage wider than the column, not only those over 32, gets a line of its own, followed by
    // a second line padded past the name and usage columns, where its summary starts.
    if (static_cast<int>(usage.size()) > width) {
      std::fprintf(out, "  %-8s %s\n  %-8s %-*s  %s\n", command.name, usage.c_str(), "", width, "",
                   command.summary);
    } else {
      // The name is padded to 8 and the usage to `width`, so the summaries line up two spaces
      // after the usage column.
      std::fprintf(out, "  %-8s %-*s  %s\n", command.name, width, usage.c_str(), command.summary);
    }
  }
  std::fputs(kToolFooter, out);
}

void PrintUsageLine(const Command& command, std::FILE* out) {
  std::fprintf(out, "Usage: respack %s %s\n", command.name, UsageArguments(command).c_str());
}

// The details follow the usage line after a blank line; the help texts end with their own line
// break.
void PrintCommandHelp(const Command& command) {
  PrintUsageLine(command, stdout);
  std::fprintf(stdout, "\n%s", command.details);
}

int UsageError(const Command* command, const std::string& message) {
  // Flushes standard output first, so whatever the command already printed comes before the error
  // on a shared terminal.
  std::fflush(stdout);
  // The message is passed through PrintableName because it may hold the user's own words, such as
  // an unknown option.
  std::fprintf(stderr, "respack: %s\n", PrintableName(message).c_str());
  // Without a command, only the pointer to the tool's help is given, since there is no usage line
  // to show.
  if (command != nullptr) {
    PrintUsageLine(*command, stderr);
    std::fprintf(stderr, "Try 'respack %s --help'.\n", command->name);
  } else {
    std::fputs("Try 'respack --help'.\n", stderr);
  }
  // Every usage error returns the same code, which the footer gives as 2.
  return kExitUsage;
}

// An exact, case-sensitive match against the table, so "Create" is no command.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// What the parser collects for one command. Values that need checking are kept as given and
// judged after the parse, so that the messages name the value as the user wrote it.
struct Collected {
  // The words CLI11 left to the "operands" positional of this command; the words after "--" are
  // appended in RunCommandLine.
  std::vector<std::string> operands;
  std::vector<std::string> jobs;   // every -j given; the last counts
  std::vector<std::string> level;  // every --level given; the last counts
  // Every -C given; CheckOptions takes the last and refuses an empty one.
  std::vector<std::string> directory;
  // Every --as given. CheckOptions stores the last into options.entryName, which therefore stays
  // empty when --as is absent.
  std::vector<std::string> entryName;
  // Flags and --exclude patterns are bound straight into these fields by AddOptions; the rest is
  // filled by CheckOptions.
  CommandOptions options;
};

// The text after the option's name in the parser's message "NAME: ...", or the message.
std::string OptionOfMismatch(const std::string& message) {
  // Returns what precedes the first colon, for example "-j,--jobs" out of "-j,--jobs: ...". A
  // message without a colon is returned whole.
  const size_t colon = message.find(':');
  return colon == std::string::npos ? message : message.substr(0, colon);
}

// What an option takes, for "option 'X' needs ...".
std::string ValueOf(const std::string& option) {
  // Matches the short and long names FirstName can return, so every option of the table that takes
  // a value gets a specific word.
  if (option == "-j" || option == "--jobs" || option == "--level") return "a number";
  if (option == "-C" || option == "-d" || option == "--directory") return "a folder";
  if (option == "--exclude") return "a pattern";
  if (option == "--as") return "an entry name";
  return "a value";
}

// The name of an option as the parser shows it ("--jobs", or "-C,-d"), in the form the usage lines
// show it.
std::string FirstName(const std::string& names) {
  // Takes the first of the comma-separated names and maps long names to the short ones the usage
  // lines show. For example, "-C,-d,--directory" gives "-C" and "--jobs" gives "-j".
  const size_t comma = names.find(',');
  const std::string name = comma == std::string::npos ? names : names.substr(0, comma);
  if (name == "--jobs") return "-j";
  if (name == "--directory") return "-C";
  return name;
}

// Adds the options `accepted` names to `app`, collecting into `into`.
void AddOptions(CLI::App& app, unsigned accepted, Collected& into) {
  // Each option may be given more than once; the last value counts, as with most tools.
  auto single = [&app](const char* names, std::vector<std::string>& values) {
    // expected(1) with allow_extra_args(false) makes each occurrence take exactly one word, so "-C
    // out a b" leaves a and b as operands. TakeAll keeps every occurrence in the vector for
    // CheckOptions to choose from.
    app.add_option(names, values)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
  };
  if ((accepted & kOptionJobs) != 0) single("-j,--jobs", into.jobs);
  if ((accepted & kOptionDirectory) != 0) single("-C,--directory", into.directory);
  // The same vector as -C, so "-d a -C b" ends in b, whichever spelling comes last.
  if ((accepted & kOptionDestination) != 0) single("-C,-d,--directory", into.directory);
  if ((accepted & kOptionLevel) != 0) single("--level", into.level);
  if ((accepted & kOptionFollow) != 0) app.add_flag("-L,--follow", into.options.followLinks);
  // Unlike the other valued options, every --exclude counts; CheckOptions only refuses empty ones.
  if ((accepted & kOptionExclude) != 0) single("--exclude", into.options.excludes);
  if ((accepted & kOptionAs) != 0) single("--as", into.entryName);
  if ((accepted & kOptionKeepOld) != 0) {
    app.add_flag("-k,--keep-old-files", into.options.keepOldFiles);
  }
  if ((accepted & kOptionKeepMissing) != 0)
    app.add_flag("--keep-missing", into.options.keepMissing);
  if ((accepted & kOptionNamesOnly) != 0) {
    // -1 and --raw are registered together; CheckOptions refuses --raw without -1 and -1 with
    // --json.
    app.add_flag("-1", into.options.namesOnly);
    app.add_flag("--raw", into.options.raw);
  }
  if ((accepted & kOptionJson) != 0) app.add_flag("--json", into.options.json);
}

// Judges the collected values of `command`'s options into `collected.options`; a usage error's
// exit code, or kExitSuccess.
int CheckOptions(const Command& command, Collected& collected) {
  CommandOptions& options = collected.options;
  // Only the last -j is judged, so an earlier bad value is ignored: "-j x -j 4" runs with 4
  // threads.
  if (!collected.jobs.empty()) {
    const std::string& value = collected.jobs.back();
    if (!ParseJobs(value, options.jobs)) {
      return UsageError(&command, "-j: '" + value + "' is not a number of threads from 1 to " +
                                      std::to_string(kMostJobs));
    }
  }
  if (!collected.level.empty()) {
    const std::string& value = collected.level.back();
    // ParseLevel comes from level_compressor.h; as with -j, only the last --level is judged.
    if (!ParseLevel(value, options.level)) {
      return UsageError(&command, "--level: '" + value + "' is not a level from " +
                                      std::to_string(kLeastLevel) + " to " +
                                      std::to_string(kMostLevel));
    }
  }
  if (!collected.directory.empty()) {
    options.directory = collected.directory.back();
    // An empty folder can only come from an empty argument or from "--directory=", which
    // SplitArguments turns into an empty value.
    if (options.directory.empty()) return UsageError(&command, "-C: the folder is empty");
  }
  // Every pattern is checked, not only the last, since all of them are applied.
  for (const std::string& pattern : options.excludes) {
    if (pattern.empty()) return UsageError(&command, "--exclude: the pattern is empty");
  }
  // An empty name is the command's to refuse, as every name it cannot store.
  if (!collected.entryName.empty()) options.entryName = collected.entryName.back();
  // These come after the value checks, so with several problems the first in this order is the one
  // reported.
  if (options.raw && !options.namesOnly) {
    return UsageError(&command, "--raw goes with -1: it prints the names alone, unescaped");
  }
  if (options.json && options.namesOnly) {
    return UsageError(&command, "-1 and --json cannot be given together");
  }
  return kExitSuccess;
}

// The arguments after the program's name, split at "--": `arguments` for the parser, `afterMark`
// the operands after the mark.
void SplitArguments(int argc, char** argv, std::vector<std::string>& arguments,
                    std::vector<std::string>& afterMark) {
  // "--" ends the options: every argument after it is an operand of the command. It is taken
  // out here, so that the parser sees only what comes before it.
  bool marked = false;
  // Starts at 1 to skip the program's name.
  for (int i = 1; i < argc; ++i) {
    // Only the first "--" is a mark; a later "--" is kept as an operand.
    if (!marked && std::strcmp(argv[i], "--") == 0) {
      marked = true;
    } else if (!marked && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0' &&
               argv[i][std::strlen(argv[i]) - 1] == '=' &&
               std::strchr(argv[i], '=') == argv[i] + std::strlen(argv[i]) - 1) {
      // "--level=" gives the option an empty value, which is then judged as any other value;
      // the parser would take the next argument for it.
      arguments.emplace_back(argv[i], std::strlen(argv[i]) - 1);
      // The name and an empty value go to the parser as two words. For example, "--level=" becomes
      // "--level" and "". An argument like "--exclude=a=" holds an earlier '=' and is passed on
      // whole.
      arguments.emplace_back();
    } else {
      (marked ? afterMark : arguments).emplace_back(argv[i]);
    }
  }
}

// The parser of the tool's command line: the tool's own options, a subcommand per command with
// what it collects, and "help".
struct Parser {
  // Owns the CLI11 application; the subcommands and options added to it refer into this Parser's
  // fields, so the Parser must stay put once SetUpParser has run.
  CLI::App app{"respack: builds, inspects and edits resource packages", "respack"};
  // Set by -V or --version; RunCommandLine checks it before any command.
  bool version = false;
  // Sized once to the table and never grown, so the references AddOptions binds into its elements
  // stay valid through the parse.
  std::vector<Collected> collected = std::vector<Collected>(std::size(kCommands));
  // Pushed in kCommands order by SetUpParser, so index i here is row i there.
  std::vector<CLI::App*> subcommands;
  std::vector<std::string> helpTopics;
  // Set by SetUpParser; null before it runs.
  CLI::App* help = nullptr;

  // The command chosen so far, for messages about its options.
  const Command* Chosen() const {
    // Returns the first parsed subcommand; require_subcommand(0, 1) lets at most one be parsed.
    for (size_t i = 0; i < subcommands.size(); ++i) {
      if (subcommands[i]->parsed()) return &kCommands[i];
    }
    return nullptr;
  }
};

// Sets up `parser` for every command and for the tool's own options.
void SetUpParser(Parser& parser) {
  CLI::App& app = parser.app;
  // -h and --help end the parse with CLI::CallForHelp, which Parse turns into the tool's or a
  // command's help.
  app.set_help_flag("-h,--help");
  // Words nothing claims raise CLI::ExtrasError, which Parse words as an unknown option, an
  // unknown command, or too many arguments.
  app.allow_extras(false);
  // A word that begins with '/' is a path (an absolute one, which create and add then refuse with
  // their own words), never an option, on Windows too.
  app.allow_windows_style_options(false);
  // Zero or one command; with zero, RunCommandLine prints the tool help to standard error.
  app.require_subcommand(0, 1);
  // -q and -v may come before the command and among its arguments; the last one given counts.
  app.add_flag_callback("-q,--quiet", [] { SetVerbosity(Verbosity::kQuiet); })->trigger_on_parse();
  app.add_flag_callback("-v,--verbose", [] { SetVerbosity(Verbosity::kVerbose); })
      ->trigger_on_parse();
  // Only recorded here; RunCommandLine prints the version after a successful parse.
  app.add_flag("-V,--version", parser.version);
  // Options a command does not know go up to the tool, which knows -q and -v.
  app.fallthrough();

  for (size_t i = 0; i < parser.collected.size(); ++i) {
    CLI::App* sub = app.add_subcommand(kCommands[i].name, kCommands[i].summary);
    // Lets a command's words include -q, -v and -V, which only the tool defines.
    sub->fallthrough();
    sub->allow_windows_style_options(false);
    // A positional taking any number of words. Counts are left to RunCommand, so the messages are
    // respack's own.
    sub->add_option("operands", parser.collected[i].operands)
        ->expected(0, -1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Binds this command's options into its own Collected, at the same index as the row.
    AddOptions(*sub, kCommands[i].accepted, parser.collected[i]);
    parser.subcommands.push_back(sub);
  }
  // "help" is a subcommand of its own, not a row of kCommands, so Chosen never returns it.
  parser.help = app.add_subcommand("help", "explain the tool or a command");
  parser.help->fallthrough();
  // Topics are taken in any number here; RunHelp refuses more than one.
  parser.help->add_option("topics", parser.helpTopics)->expected(0, -1);
}

// Parses `arguments`; true when the parse went through, otherwise false with `exitCode` set (help
// printed, or a usage error reported).
bool Parse(Parser& parser, const std::vector<std::string>& arguments, int& exitCode) {
  // The parser takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    // CLI11's vector overload consumes its vector from the back, so the reversed copy is read in
    // command-line order.
    parser.app.parse(reversed);
    return true;
  } catch (const CLI::CallForHelp&) {
    // "respack create --help" has parsed create by then and gets create's help; "respack --help"
    // gets the tool's.
    const Command* command = parser.Chosen();
    if (command != nullptr) {
      PrintCommandHelp(*command);
    } else {
      PrintToolHelp(stdout);
    }
    // Asking for help is a success, though the parse is not gone through.
    exitCode = kExitSuccess;
  } catch (const CLI::ExtrasError&) {
    const std::vector<std::string> extras = parser.app.remaining();
    const std::string first = extras.empty() ? std::string() : extras.front();
    const Command* command = parser.Chosen();
    // A word of more than one character that begins with '-' is an unknown option. A lone "-" is
    // judged as a word: with a command it is too many arguments, without one an unknown command.
    if (first.size() > 1 && first[0] == '-') {
      exitCode = UsageError(command, "unknown option '" + first + "'");
    } else if (command == nullptr && !parser.help->parsed()) {
      exitCode = UsageError(nullptr, "unknown command '" + first + "'");
    } else {
      exitCode = UsageError(command, "too many arguments");
    }
  } catch (const CLI::ArgumentMismatch& error) {
    // For example, "-j" with no value after it gives "option '-j' needs a number".
    const std::string option = FirstName(OptionOfMismatch(error.what()));
    exitCode = UsageError(parser.Chosen(), "option '" + option + "' needs " + ValueOf(option));
  } catch (const CLI::ParseError& error) {
    // Any other parse error is shown in CLI11's own words.
    exitCode = UsageError(parser.Chosen(), error.what());
  }
  // Reached only after a catch, with exitCode set.
  return false;
}

// "respack help [TOPIC]": the tool's help, or one command's.
int RunHelp(std::vector<std::string> topics) {
  // "respack help" alone prints the tool help on standard output and succeeds, unlike a bare
  // "respack", which exits with a usage error.
  if (topics.empty()) {
    PrintToolHelp(stdout);
    return kExitSuccess;
  }
  const Command* command = FindCommand(topics.front());
  // An unknown topic and a second topic are both refused the same way, naming only the first
  // topic.
  if (command == nullptr || topics.size() > 1) {
    return UsageError(nullptr, "no help for '" + topics.front() + "'");
  }
  PrintCommandHelp(*command);
  return kExitSuccess;
}

// Judges the options and operands `mine` collected for `command` and runs it.
int RunCommand(const Command& command, Collected& mine) {
  // The steps run in this order: the option values, the operand counts, --as, then the "-"
  // package. The first to fail gives the exit code.
  const int checked = CheckOptions(command, mine);
  if (checked != kExitSuccess) return checked;
  const std::vector<std::string>& operands = mine.operands;
  if (operands.size() < command.minOperands) {
    return UsageError(&command, std::string(command.name) + ": missing arguments");
  }
  if (operands.size() > command.maxOperands) {
    return UsageError(&command, std::string(command.name) + ": too many arguments");
  }
  // --as is registered only for add, whose operands are PACKAGE then PATHs, so it requires exactly
  // one PATH.
  if (mine.options.entryName && operands.size() != 2) {
    return UsageError(&command, "--as names one file: give exactly one PATH with it");
  }
  // Every command's first operand is the package. Packages are read in place (mapped) and edits
  // replace the file, so neither standard input nor standard output can stand for one.
  if (operands[0] == "-") {
    return UsageError(&command, std::string(command.name) +
                                    ": '-' cannot be a package: a package is read in place and "
                                    "replaced whole, so it must be a file; give its path");
  }
  return command.run(operands, mine.options);
}

}  // namespace

// Splits off the words after "--" first, so that the parser never sees them.
int RunCommandLine(int argc, char** argv) {
  std::vector<std::string> arguments;
  std::vector<std::string> afterMark;
  SplitArguments(argc, argv, arguments, afterMark);
  Parser parser;
  SetUpParser(parser);
  int exitCode = kExitSuccess;
  // A false return means help was printed or a usage error was reported; exitCode already holds
  // the code.
  if (!Parse(parser, arguments, exitCode)) return exitCode;

  // --version wins over any command given with it.
  if (parser.version) {
    std::printf("respack %s\n", RESPACK_VERSION);
    return kExitSuccess;
  }
  if (parser.help->parsed()) {
    // Topics after "--" come after the others, so "respack help -- create" shows create's help.
    parser.helpTopics.insert(parser.helpTopics.end(), afterMark.begin(), afterMark.end());
    return RunHelp(parser.helpTopics);
  }
  const Command* command = parser.Chosen();
  if (command == nullptr) {
    // "respack -- frob" names frob as the unknown command. Nothing at all prints the tool help to
    // standard error and exits with the usage code.
    if (!afterMark.empty()) return UsageError(nullptr, "unknown command '" + afterMark[0] + "'");
    PrintToolHelp(stderr);
    return kExitUsage;
  }
  // The pointer difference into kCommands is the row's index, which is also its index in
  // collected.
  Collected& mine = parser.collected[size_t(command - kCommands)];
  // Operands after "--" follow the ones before it. For example, "respack cat p.pkg -- -x" gives
  // the operands "p.pkg" and "-x".
  mine.operands.insert(mine.operands.end(), afterMark.begin(), afterMark.end());
  return RunCommand(*command, mine);
}

platform::FileSystem& FileSystemOf(const CommandOptions& options) {
  // A file system set in the options is used for the run; otherwise the platform's default is.
  return options.fileSystem != nullptr ? *options.fileSystem : platform::DefaultFileSystem();
}

unsigned JobsFor(const CommandOptions& options) {
  // A jobs value of 0 falls back to DefaultPackingThreads, which gives the default of one thread
  // per core. ParseJobs never stores 0, so a -j given always counts.
  return options.jobs > 0 ? options.jobs : authoring::DefaultPackingThreads();
}

}  // namespace respack::tool
