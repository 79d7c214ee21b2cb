/*
 * Decides, for each file operation the library reports, whether it goes ahead (an empty Status) or
 * fails with a made-up error. FaultFileSystem fails one matching operation and lets later ones
 * pass. StoppingFileSystem fails the matching one and every operation after it. Both build the
 * failure through InjectedFault, and OperationName gives the kind's word for test traces.
 */
#include "support/fault_file_system.h"

#include <cerrno>
#include <string>

namespace respack {

namespace testing_support {

// Only operations of the armed kind are counted, under the lock because worker threads call in at
// once. Example, Arm(kWrite, 3): writes 1 and 2 pass, write 3 fails and sets fired_, and write 4
// passes again. With n_ = 0, the count is already 1 at its first check, so nothing ever fails.
respack::Status FaultFileSystem::Fault(platform::FileOperation operation, const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (operation != operation_) return respack::Status();
  ++count_;
  if (count_ != n_) return respack::Status();
  fired_ = true;
  return InjectedFault(operation, path);
}

// A null path becomes an empty subject. Rename, read, map and list have codes of their own, and
// every other kind answers kWriteFailed.
respack::Status InjectedFault(platform::FileOperation operation, const char* path) {
  const std::string subject = path != nullptr ? path : "";
  switch (operation) {
    case platform::FileOperation::kRename:
      return respack::Status(respack::StatusCode::kRenameFailed, subject, EIO);
    case platform::FileOperation::kRead:
      return respack::Status(respack::StatusCode::kReadFailed, subject, EIO);
    case platform::FileOperation::kMap:
      return respack::Status(respack::StatusCode::kCannotOpen, subject, ENOMEM);
    case platform::FileOperation::kList:
      return respack::Status(respack::StatusCode::kFolderUnreadable, subject, EIO);
    default:
      return respack::Status(respack::StatusCode::kWriteFailed, subject, EIO);
  }
}

// Once stopped_ is set it stays set, so every later call of any kind fails. The short-circuit
// skips ++count_ after the stop, so Count() stays at the operation stopped at.
respack::Status StoppingFileSystem::Fault(platform::FileOperation operation, const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stopped_ && operation == operation_ && ++count_ == n_) stopped_ = true;
  if (!stopped_) return respack::Status();
  return InjectedFault(operation, path);
}

const char* OperationName(platform::FileOperation operation) {
  switch (operation) {
    case platform::FileOperation::kOpen:
      return "open";
    case platform::FileOperation::kRead:
      return "read";
    case platform::FileOperation::kWrite:
      return "write";
    case platform::FileOperation::kSeek:
      return "seek";
    case platform::FileOperation::kResize:
      return "resize";
    case platform::FileOperation::kFlush:
      return "flush";
    case platform::FileOperation::kSync:
      return "sync";
    case platform::FileOperation::kClose:
      return "close";
    case platform::FileOperation::kRename:
      return "rename";
    case platform::FileOperation::kCopy:
      return "copy";
    case platform::FileOperation::kRemove:
      return "remove";
    case platform::FileOperation::kAttributes:
      return "attributes";
    case platform::FileOperation::kMap:
      return "map";
    case platform::FileOperation::kList:
      return "list";
  }
  // Reached only by a value outside the enumerators listed above.
  return "operation";
}

}  // namespace testing_support

}  // namespace respack
