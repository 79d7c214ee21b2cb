// The result of an operation that can fail: what went wrong, the path or name it concerns, and the
// operating system's error number where the failure came from the system. Made once, where the
// error arises, and passed up unchanged, so that whoever reports it (the tool, a test) needs no
// second look at the file to learn why.
#ifndef RESPACK_UTIL_STATUS_H_
#define RESPACK_UTIL_STATUS_H_

#include <cstdint>
#include <string>
#include <utility>

namespace respack {

// Every way an operation of the library can fail, grouped by what the caller can do about it.
// The values carry no meaning outside the process: nothing stores them or passes them to a host.
enum class StatusCode {
  kOk = 0,

  // The call itself was wrong; nothing was touched. Mend the call.
  kInvalidArgument,  // a null or unusable argument
  kNameTooLong,      // a name or path longer than platform::kMaxPath

  // Another writer holds the file; nothing was touched. Try again when it is done.
  kBusy,  // an edit or save of the file is under way elsewhere

  // The file's content is not what the operation needs; nothing was changed. Retrying the same
  // file gives the same answer: report it, or rebuild the file.
  kDamaged,      // a package's header or directory does not hold together
  kNotAPackage,  // the file lacks the package header or its tag: some other kind of file
  kEmptyFile,    // the file holds no bytes (a package never is empty)
  kNotFound,     // the package holds no entry of the name
  kTooLarge,     // content or packed bytes would not fit a package (2 GiB)

  // The system refused or failed an operation on a file or folder; osError() says why (a full
  // disk, a permission, a missing folder, a failing device). Mend the cause and try again; each
  // operation's contract says what it left behind.
  kCannotOpen,        // the file cannot be opened as asked (missing, refused, in use, not a file)
  kReadFailed,        // a read failed or ended early
  kWriteFailed,       // a write failed (a full disk, a size limit)
  kSeekFailed,        // the position could not be set, or lies beyond 2 GiB
  kFlushFailed,       // buffered bytes could not be handed to the system
  kSyncFailed,        // the file's bytes could not be flushed to the disk
  kCloseFailed,       // the close reported an error (its last bytes may be lost)
  kRenameFailed,      // a file could not be moved over another
  kResizeFailed,      // the file's length could not be set or room for it reserved
  kFolderUnreadable,  // a source folder cannot be searched
  kCopyFailed,        // a file could not be copied whole
  kRemoveFailed,      // a file could not be deleted
  kAttributesFailed,  // a file could not be given another file's permissions
  kNoTemporaryName,   // a folder has no free name for a temporary file

  // The process ran short of memory, or the compressor failed for want of it. Free memory, or
  // give up the operation.
  kNoMemory,        // a buffer could not be allocated
  kCompressFailed,  // zlib reported a failure
};

// The finer reason of a failure, where the code alone does not say which rule a file broke: the
// status of a package check or of reading one entry carries one. Like the codes, the values mean
// nothing outside the process.
enum class StatusDetail : uint8_t {
  kNone = 0,  // the code says all there is

  // The first rule of the package format that a file breaks, in the order they are checked
  // (CheckPackage). The first two come with kNotAPackage, the others with kDamaged.
  kShorterThanHeader,     // the file is shorter than the 16-byte header: it has no header at all
  kNotTagged,             // the first word is not the package tag: some other kind of file
  kNegativeEntryCount,    // the header counts fewer than zero records
  kDirectoryOutsideFile,  // the directory would start inside the header or past the end of the file
  kRecordOutsideFile,     // a directory record runs past the end of the file (or its name length is
                          // negative): it and every record after it cannot be read
  kRecordNameTooLong,     // a record's name is longer than platform::kMaxPath bytes
  kPackedBytesOutsideData,  // a record's packed bytes do not lie between the header and the
                            // directory (every record reads whole, the directory holds together)

  // Rules of a directory read whole that no reader needs but every writer keeps (AuditDirectory):
  // an edit refuses a package that breaks one, rather than carry the fault into a new package.
  // They come with kDamaged, about the record's name (the package's path for kUncountedRecords).
  kEmptyName,         // a record's name has no bytes
  kNameHoldsZero,     // a record's name holds a zero byte, so no host can look it up whole
  kDuplicateName,     // two records have names a host cannot tell apart (letter case, separator)
  kSharedBytes,       // two records' packed bytes overlap
  kUncountedRecords,  // whole records follow the ones the header counts

  // Why one entry cannot be read (CheckEntryBytes, CEntryInflater::Inflate,
  // CMappedPackage::ReadEntry). These come with kDamaged: the entry's bytes or record are wrong.
  kBadData,          // not a zlib stream, damaged deflate data, a stream cut off, a wrong checksum
  kShortOutput,      // the stream ends before producing the recorded number of bytes
  kLongOutput,       // the stream would produce more bytes than recorded (or there is no room)
  kOutsideFile,      // the packed bytes do not lie in the data region, or the file was cut short
  kSizeTooLarge,     // the recorded size is 2 GiB or more, beyond any package's offsets
  kImplausibleSize,  // the recorded size is more than the packed bytes can inflate to
  // With kReadFailed about a file being packed: its length changed between taking it and reading
  // it, or between two reads of one operation (another program is writing it).
  kChangedWhileRead,
  // These come with kNoMemory: nothing is known about the entry, which may be sound.
  kNoDecompressor,  // no decompressor could be allocated
  kNoPackedBuffer,  // no buffer could be allocated for packed bytes read from the file
};

// Status is [[nodiscard]]: a result ignored on purpose says so with static_cast<void> and a comment
// giving the reason.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  // A failure of kind `code` concerning `subject` (a path or entry name; may be empty), with the
  // system's error number `osError` (an errno value on both platforms: the Windows side of the
  // platform layer turns its error codes into errno values; 0 when the failure did not
  // come from the system).
  Status(StatusCode code, std::string subject, int osError = 0)
      : code_(code), subject_(std::move(subject)), osError_(osError) {}
  // A failure of kind `code` with the finer reason `detail`, concerning `subject` (may be empty:
  // a caller that knows the name the failure concerns adds it with WithSubject).
  Status(StatusCode code, StatusDetail detail, std::string subject = std::string(), int osError = 0)
      : code_(code), detail_(detail), subject_(std::move(subject)), osError_(osError) {}

  static Status Ok() { return Status(); }

  bool ok() const { return code_ == StatusCode::kOk; }
  // True on success, so that callers that only need to know whether it worked write `if (s)`.
  explicit operator bool() const { return ok(); }

  StatusCode code() const { return code_; }
  // The finer reason; kNone for success and for failures the code describes whole.
  StatusDetail detail() const { return detail_; }
  const std::string& subject() const { return subject_; }
  int osError() const { return osError_; }

  // The same status about `subject` instead: for a failure found where the name it concerns is
  // not known (an entry's bytes), told by a caller that knows it. Success stays success.
  Status WithSubject(std::string subject) const {
    if (ok()) return Status();
    return Status(code_, detail_, std::move(subject), osError_);
  }

  // "SUBJECT: what went wrong (the system's text)" in plain words; "ok" for success.
  std::string Message() const;
  // What went wrong without the subject: the text for the code, then the detail's text after ": "
  // when there is a detail, then the system's text when there is an error number.
  std::string Reason() const;

 private:
  StatusCode code_ = StatusCode::kOk;
  StatusDetail detail_ = StatusDetail::kNone;
  std::string subject_;
  int osError_ = 0;
};

// Two statuses are equal when code, detail, subject and system error all are.
inline bool operator==(const Status& a, const Status& b) {
  return a.code() == b.code() && a.detail() == b.detail() && a.osError() == b.osError() &&
         a.subject() == b.subject();
}
inline bool operator!=(const Status& a, const Status& b) {
  return !(a == b);
}

// A short text for a code ("cannot be opened", ...). Never null.
const char* DescribeStatusCode(StatusCode code);
// A short text for a detail ("the stream ends before the recorded size", ...); empty for kNone.
// Never null.
const char* DescribeStatusDetail(StatusDetail detail);

}  // namespace respack

#endif  // RESPACK_UTIL_STATUS_H_
