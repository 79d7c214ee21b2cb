/*
 * Turns a status into readable text: the code, the optional detail and the optional errno value
 * each map to a fixed phrase, and Reason joins them in that order. Message puts the subject in
 * front when one is set. Detail texts sit in one table searched by value; code texts come from a
 * switch with a fallback for values it does not name. Each phrase is a string literal or the C
 * library's error text.
 */
#include "util/status.h"

#include <cstring>

namespace respack {

namespace {

// The C library's text for an errno value. A status always holds errno values: the Windows side
// of the platform layer turns the system's error codes into the nearest errno value where the
// error arises, so one table of texts serves both platforms.
const char* OsErrorText(int error) {
  // A null from strerror is replaced, so Reason never builds a string from a null pointer.
  const char* text = std::strerror(error);
  return text != nullptr ? text : "unknown error";
}

// The text of each detail, in one place for every reader and writer of packages. A table rather
// than a switch: the texts are looked up by value, and a detail missing here reads as "".
struct DetailText {
  StatusDetail detail;
  const char* text;
};
// Order does not matter for lookup: the scan takes the first row whose detail matches, so a detail
// listed twice would show only its first text.
constexpr DetailText kDetailTexts[] = {
    {StatusDetail::kShorterThanHeader, "shorter than the 16-byte header"},
    {StatusDetail::kNotTagged, "the first word is not the package tag"},
    {StatusDetail::kNegativeEntryCount, "negative entry count"},
    {StatusDetail::kDirectoryOutsideFile, "the directory offset lies outside the file"},
    {StatusDetail::kRecordOutsideFile, "a directory record runs past the end of the file"},
    {StatusDetail::kRecordNameTooLong, "a directory record's name is longer than any path"},
    {StatusDetail::kPackedBytesOutsideData, "an entry's packed bytes lie outside the data region"},
    {StatusDetail::kEmptyName, "a record's name is empty"},
    {StatusDetail::kNameHoldsZero, "a record's name holds a zero byte"},
    {StatusDetail::kDuplicateName,
     "two records have names a host cannot tell apart (letter case or separator aside)"},
    {StatusDetail::kSharedBytes, "its packed bytes overlap another entry's"},
    {StatusDetail::kUncountedRecords, "the directory holds more records than the header counts"},
    {StatusDetail::kBadData,
     "not a sound zlib stream (damaged data, cut off, or a wrong checksum)"},
    {StatusDetail::kShortOutput, "the stream ends before the recorded size"},
    {StatusDetail::kLongOutput, "the stream runs past the recorded size"},
    {StatusDetail::kOutsideFile,
     "the packed bytes lie outside the data region (or the file was cut short)"},
    {StatusDetail::kSizeTooLarge, "the recorded size is 2 GiB or more"},
    {StatusDetail::kImplausibleSize,
     "the recorded size is more than the packed bytes can inflate to"},
    {StatusDetail::kChangedWhileRead, "it changed while it was read"},
    {StatusDetail::kNoDecompressor, "no memory for a decompressor"},
    {StatusDetail::kNoPackedBuffer, "no memory for the packed bytes"},
};

}  // namespace

// StatusDetail::kNone has no row and would give ""; Reason never asks for it, since it skips the
// detail when it is kNone.
const char* DescribeStatusDetail(StatusDetail detail) {
  for (const DetailText& entry : kDetailTexts) {
    if (entry.detail == detail) return entry.text;
  }
  return "";
}

// Every named code returns inside the switch, which has no default case, so control reaches its
// end only for a value outside them.
const char* DescribeStatusCode(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return "ok";
    case StatusCode::kInvalidArgument:
      return "invalid argument";
    case StatusCode::kNameTooLong:
      return "the name is too long";
    case StatusCode::kCannotOpen:
      return "cannot be opened";
    case StatusCode::kReadFailed:
      return "cannot be read";
    case StatusCode::kWriteFailed:
      return "could not be written";
    case StatusCode::kSeekFailed:
      return "cannot be positioned";
    case StatusCode::kFlushFailed:
      return "could not be flushed";
    case StatusCode::kSyncFailed:
      return "could not be flushed to the disk";
    case StatusCode::kCloseFailed:
      return "could not be closed";
    case StatusCode::kRenameFailed:
      return "could not be moved into place";
    case StatusCode::kResizeFailed:
      return "its length could not be set";
    case StatusCode::kDamaged:
      return "damaged header or directory";
    case StatusCode::kNotFound:
      return "no such entry";
    case StatusCode::kTooLarge:
      return "too large for a package, which stays below 2 GiB";
    case StatusCode::kNoMemory:
      return "not enough memory";
    case StatusCode::kCompressFailed:
      return "compression failed";
    case StatusCode::kFolderUnreadable:
      return "folder cannot be searched";
    case StatusCode::kCopyFailed:
      return "could not be copied";
    case StatusCode::kRemoveFailed:
      return "could not be deleted";
    case StatusCode::kAttributesFailed:
      return "could not be given the permissions";
    case StatusCode::kNoTemporaryName:
      return "no free name for a temporary file";
    case StatusCode::kEmptyFile:
      return "the file is empty";
    case StatusCode::kNotAPackage:
      return "not a package";
    case StatusCode::kBusy:
      return "another edit or save of it is under way";
  }
  // A code built from an integer that no enumerator names, for example, reads as "failed".
  return "failed";
}

std::string Status::Reason() const {
  // Example: kDamaged with detail kNegativeEntryCount and errno 0 gives "damaged header or
  // directory: negative entry count".
  std::string text = DescribeStatusCode(code_);
  if (detail_ != StatusDetail::kNone) text += std::string(": ") + DescribeStatusDetail(detail_);
  // The errno text goes last, in parentheses, after any detail: kCannotOpen with ENOENT gives
  // "cannot be opened (" plus the C library's text for ENOENT plus ")".
  if (osError_ != 0) text += std::string(" (") + OsErrorText(osError_) + ")";
  return text;
}

std::string Status::Message() const {
  // A successful status reads "ok" even when it carries a subject.
  if (ok()) return "ok";
  // The subject leads, followed by ": ", so subject "data.pak" with the example above gives
  // "data.pak: damaged header or directory: negative entry count"; an empty subject gives the
  // reason alone.
  return subject_.empty() ? Reason() : subject_ + ": " + Reason();
}

}  // namespace respack
