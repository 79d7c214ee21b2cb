// The result of an operation that can fail: what went wrong, the path or name it concerns, and the
// operating system's error number where the failure came from the system. Made once, where the
// error arises, and passed up unchanged, so that whoever reports it (the tool, a test) needs no
// second look at the file to learn why.
#ifndef RESPACK_UTIL_STATUS_H_
#define RESPACK_UTIL_STATUS_H_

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
