#include "support/fault_file_system.h"

#include <cerrno>

namespace respack {

namespace testing_support {

respack::Status FaultFileSystem::Fault(platform::FileOperation operation, const char* path) {
  if (operation != operation_) return respack::Status();
  ++count_;
  if (count_ != n_) return respack::Status();
  fired_ = true;
  // EIO, as a failing disk reports it.
  return respack::Status(operation == platform::FileOperation::kRename
                             ? respack::StatusCode::kRenameFailed
                             : respack::StatusCode::kWriteFailed,
                         path != nullptr ? path : "", EIO);
}

respack::Status StoppingFileSystem::Fault(platform::FileOperation operation, const char* path) {
  if (!stopped_ && operation == operation_ && ++count_ == n_) stopped_ = true;
  if (!stopped_) return respack::Status();
  return respack::Status(operation == platform::FileOperation::kRename
                             ? respack::StatusCode::kRenameFailed
                             : respack::StatusCode::kWriteFailed,
                         path != nullptr ? path : "", EIO);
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
  }
  return "operation";
}

}  // namespace testing_support

}  // namespace respack
