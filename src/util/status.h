// The result of an operation that can fail: what went wrong, the path or name it concerns, and the
// operating system's error number where the failure came from the system. Made once, where the
// error arises, and passed up unchanged, so that whoever reports it (the tool, a test) needs no
// second look at the file to learn why.
#ifndef RESPACK_UTIL_STATUS_H_
#define RESPACK_UTIL_STATUS_H_

#include <string>
#include <utility>

namespace respack {

// Every way an operation of the library can fail.
enum class StatusCode {
  kOk = 0,
  kInvalidArgument,   // a null or unusable argument; nothing was touched
  kNameTooLong,       // a name or path longer than platform::kMaxPath
  kCannotOpen,        // the file cannot be opened as asked (missing, refused, in use, not a file)
  kReadFailed,        // a read failed or ended early
  kWriteFailed,       // a write failed (a full disk, a size limit)
  kSeekFailed,        // the position could not be set, or lies beyond 2 GiB
  kFlushFailed,       // buffered bytes could not be handed to the system
  kSyncFailed,        // the file's bytes could not be flushed to the disk
  kCloseFailed,       // the close reported an error (its last bytes may be lost)
  kRenameFailed,      // a file could not be moved over another
  kResizeFailed,      // the file's length could not be set or room for it reserved
  kDamaged,           // a package's header or directory does not hold together
  kNotFound,          // the package holds no entry of the name
  kTooLarge,          // content or packed bytes would not fit a package (2 GiB)
  kNoMemory,          // a buffer could not be allocated
  kCompressFailed,    // zlib reported a failure
  kFolderUnreadable,  // a source folder cannot be searched
  kCopyFailed,        // a file could not be copied whole
  kRemoveFailed,      // a file could not be deleted
  kAttributesFailed,  // a file could not be given another file's permissions
  kNoTemporaryName,   // a folder has no free name for a temporary file
  kEmptyFile,         // the file holds no bytes (a package never is empty)
  kNotAPackage,       // the file lacks the package header or its tag: some other kind of file
  kBusy,              // another writer holds the file (an edit or save of it is under way)
};

class Status {
 public:
  // Success.
  Status() = default;
  // A failure of kind `code` concerning `subject` (a path or entry name; may be empty), with the
  // system's error number `osError` (an errno value on both platforms: the Windows side of the
  // platform layer turns its error codes into errno values; 0 when the failure did not
  // come from the system).
  Status(StatusCode code, std::string subject, int osError = 0)
      : code_(code), subject_(std::move(subject)), osError_(osError) {}

  static Status Ok() { return Status(); }

  bool ok() const { return code_ == StatusCode::kOk; }
  // True on success, so that callers that only need to know whether it worked write `if (s)`.
  explicit operator bool() const { return ok(); }

  StatusCode code() const { return code_; }
  const std::string& subject() const { return subject_; }
  int osError() const { return osError_; }

  // "SUBJECT: what went wrong (the system's text)" in plain words; "ok" for success.
  std::string Message() const;
  // What went wrong without the subject: the text for the code, then the system's text when
  // there is an error number.
  std::string Reason() const;

 private:
  StatusCode code_ = StatusCode::kOk;
  std::string subject_;
  int osError_ = 0;
};

// A short text for a code ("cannot be opened", ...). Never null.
const char* DescribeStatusCode(StatusCode code);

}  // namespace respack

#endif  // RESPACK_UTIL_STATUS_H_
