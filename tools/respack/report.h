// What the tool prints: error lines on standard error and the size columns of its listings.
#ifndef RESPACK_TOOLS_RESPACK_REPORT_H_
#define RESPACK_TOOLS_RESPACK_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/entry_path.h"
#include "util/status.h"

namespace respack::tool {

// How much the tool prints besides errors: -q, the default, or -v.
enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();
// False under -q: lines that report progress or success (not the data a command was asked for,
// such as list's listing or cat's bytes) are then left out.
inline bool Chatty() {
  return CurrentVerbosity() != Verbosity::kQuiet;
}
inline bool Verbose() {
  return CurrentVerbosity() == Verbosity::kVerbose;
}

// One line of what a command did on standard output, left out under -q. Say, ReportError and
// ReportNote escape control characters (PrintableName) in everything they print.
void Say(const std::string& line);

// "respack: SUBJECT: REASON" on standard error. SUBJECT is the path (or entry) concerned.
void ReportError(const std::string& subject, const std::string& reason);
// "respack: note: TEXT" on standard error, for advice that does not change the outcome; not
// under -q.
void ReportNote(const std::string& text);

// `name` fit to print on a terminal: control characters (bytes below 32, and 127) become "\xHH"
// (ESC as "\x1b"), so that a name cannot move the cursor or rewrite the screen; every other byte,
// '\' included, is kept.
std::string PrintableName(const std::string& name);

// The packed size as a share of the unpacked size, e.g. "37.5%"; "-" for an empty entry.
std::string FormatRatio(uint64_t size, uint64_t packedSize);
// One listing line: unpacked size, packed size, ratio and the text (a name or a total).
std::string FormatSizeLine(uint64_t size, uint64_t packedSize, const std::string& text);
// The heading over FormatSizeLine columns.
std::string FormatSizeHeading();

// A count of entries for the summary lines: "1 entry", "0 entries", "2 entries".
std::string EntryCount(size_t count);
// A count of files, the same way: "1 file", "0 files", "2 files".
std::string FileCount(size_t count);

// "; N unused bytes (respack compact removes them)" for the bytes of a package that no entry uses,
// to follow a summary; empty when there are none.
std::string DescribeUnusedBytes(uint64_t unused);

// Why an operation failed, in the tool's words, from the status the library answered: "no such
// file" and "is a folder, not a file" for the two commonest refusals, the status's own reason
// otherwise. The subject is not included.
std::string DescribeFailure(const respack::Status& status);
// Why a name cannot be written as a file below a destination (EntryNameToParts), in the tool's
// words: "the name is empty", "the name cannot be written safely: its part 'CON' names a Windows
// device", ...
std::string DescribeNameProblem(const NameVerdict& verdict);

// Why a build left out the file at `path` for the failure `why` (see
// CBuildObserver::SkippedFile): a file that could not be opened is worded as every other refused
// open is, any other failure with the builder's words for it (authoring::LeftOutReason) and the
// system's text when the system reported an error.
std::string DescribeLeftOutFile(const std::string& path, const respack::Status& why);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_REPORT_H_
