/*
 * Formats and prints what the tool tells the user: progress lines on standard output, errors and
 * notes on standard error, listing columns, and failure reasons worded from library statuses. A
 * single file-scope verbosity, set by SetVerbosity, decides through Chatty whether progress lines
 * and notes appear, while errors always print. Every printing function escapes its text with
 * PrintableName first, and the error and note writers flush standard output before writing.
 */
#include "report.h"

#include <cstdio>
#include <system_error>

#include "authoring/build_entry.h"
#include "platform/platform.h"

namespace respack::tool {

namespace {

// Never truncates: text as long as the width or longer comes back unchanged, so a wider value
// pushes the later columns right. PadLeft("ratio", 7) gives two spaces, then "ratio".
std::string PadLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Every function here reads this through CurrentVerbosity, and progress is printed until
// SetVerbosity changes it.
Verbosity verbosity = Verbosity::kNormal;

}  // namespace

void SetVerbosity(Verbosity value) {
  verbosity = value;
}

Verbosity CurrentVerbosity() {
  return verbosity;
}

// Every line the tool prints about what it did passes through PrintableName here, whatever names
// and paths it carries, so that no name from a package or a folder reaches the terminal raw. The
// function is idempotent: text it already escaped holds no control character.
void Say(const std::string& line) {
  if (!Chatty()) return;
  std::fputs(PrintableName(line).c_str(), stdout);
  std::fputc('\n', stdout);
}

void ReportError(const std::string& subject, const std::string& reason) {
  std::fflush(stdout);  // keep the order of both streams when they go to one terminal
  std::fprintf(stderr, "respack: %s: %s\n", PrintableName(subject).c_str(),
               PrintableName(reason).c_str());
}

void ReportNote(const std::string& text) {
  // Notes are advice, so -q silences them as it does progress lines, unlike ReportError.
  if (!Chatty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "respack: note: %s\n", PrintableName(text).c_str());
}

std::string PrintableName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes 128 and above pass unchanged, so UTF-8 names print as they are. For ESC (27), the high
    // nibble 1 and the low nibble 11 give "\x1b".
    if (byte < 32 || byte == 127) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string FormatRatio(uint64_t size, uint64_t packedSize) {
  // An empty entry has no ratio, and this keeps the division below from dividing by zero.
  if (size == 0) return "-";
  // Tenths of a percent, rounded, in integers so that every platform prints the same.
  const uint64_t tenths = (packedSize * 1000 + size / 2) / size;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

std::string FormatSizeLine(uint64_t size, uint64_t packedSize, const std::string& text) {
  return PadLeft(std::to_string(size), 12) + " " + PadLeft(std::to_string(packedSize), 12) + " " +
         PadLeft(FormatRatio(size, packedSize), 7) + "  " + text;
}

std::string FormatSizeHeading() {
  return PadLeft("size", 12) + " " + PadLeft("packed", 12) + " " + PadLeft("ratio", 7) + "  name";
}

std::string EntryCount(size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string FileCount(size_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string DescribeUnusedBytes(uint64_t unused) {
  // Because the result is empty when nothing is unused, callers can append it to a summary without
  // checking.
  if (unused == 0) return std::string();
  return "; " + std::to_string(unused) + (unused == 1 ? " unused byte" : " unused bytes") +
         " (respack compact removes them)";
}

std::string DescribeNameProblem(const NameVerdict& verdict) {
  const std::string unsafe = "the name cannot be written safely: ";
  switch (verdict.problem) {
    case NameProblem::kNone:
      // kNone leaves the switch and reaches the closing return, as does any value that no case
      // names.
      break;
    case NameProblem::kEmpty:
      return "the name is empty";
    case NameProblem::kAbsolute:
      return "the name is absolute (it begins with a separator)";
    case NameProblem::kDriveOrStream:
      return "the name contains ':', which names a drive or a stream on Windows";
    case NameProblem::kEndsInSeparator:
      return "the name ends in a separator, so it names a folder, not a file";
    case NameProblem::kClimbsOut:
      return "the name climbs out of the destination with '..'";
    case NameProblem::kControlCharacter:
      return unsafe + "it contains a control character";
    case NameProblem::kEndsInDotOrSpace:
      return unsafe + "its part '" + verdict.part +
             "' ends in a dot or a space, which Windows drops";
    case NameProblem::kDeviceName:
      return unsafe + "its part '" + verdict.part + "' names a Windows device";
    case NameProblem::kNoFileName:
      return "the name leaves no file name";
    case NameProblem::kDotPart:
      return "the name holds a '" + verdict.part + "' part, which a host looks up as it is spelled";
  }
  return "the name can be written";
}

std::string DescribeFailure(const respack::Status& status) {
  // Wrapping the raw system number in the generic category lets it be compared with the portable
  // std::errc conditions.
  const std::error_code error(status.osError(), std::generic_category());
  if (status.code() == respack::StatusCode::kCannotOpen) {
    if (error == std::errc::no_such_file_or_directory) return "no such file";
    if (error == std::errc::is_a_directory) return "is a folder, not a file";
    // Windows refuses to open a folder as a file with "permission denied"; say what it is.
    platform::PathInfo info;
    // This follows links and looks at the status's subject. When the look fails, the status's own
    // reason is kept.
    if (platform::LookAtPath(status.subject().c_str(), true, &info) &&
        info.kind == platform::PathKind::kFolder) {
      return "is a folder, not a file";
    }
  }
  return status.Reason();
}

std::string DescribeLeftOutFile(const std::string& path, const respack::Status& why) {
  if (why.code() == respack::StatusCode::kCannotOpen) {
    // The status is rebuilt with `path` as its subject, so that DescribeFailure's folder check
    // looks at the file that was skipped.
    return DescribeFailure(respack::Status(respack::StatusCode::kCannotOpen, path, why.osError()));
  }
  if (why.detail() == respack::StatusDetail::kChangedWhileRead) {
    return DescribeStatusDetail(why.detail());
  }
  const std::string reason = authoring::LeftOutReason(why);
  if (why.osError() == 0) return reason;
  return reason + " (" + platform::ErrorNumberText(why.osError()) + ")";
}

}  // namespace respack::tool
