// A file system for tests that fails the n-th operation of one kind: "the third write", "the first
// rename". Every other operation goes ahead on the real files.
#ifndef RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <array>

#include "platform/file.h"

namespace respack {

namespace testing_support {

class FaultFileSystem : public platform::FileSystem {
 public:
  // Fails the `n`-th operation (counted from 1) of kind `operation`; 0 fails none.
  FaultFileSystem(platform::FileOperation operation, int n) : operation_(operation), n_(n) {}

  respack::Status Fault(platform::FileOperation operation, const char* path) override;

  // Operations of the chosen kind made so far, the failed one included.
  int Count() const { return count_; }
  // True once the chosen operation was failed.
  bool Fired() const { return fired_; }

 private:
  platform::FileOperation operation_;
  int n_;
  int count_ = 0;
  bool fired_ = false;
};

// The kind's name for test messages: "write", "flush", ...
const char* OperationName(platform::FileOperation operation);

}  // namespace testing_support

}  // namespace respack

#endif  // RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
