// File systems for tests: one fails the n-th operation of one kind ("the third write", "the first
// rename") and lets every other operation go ahead on the real files; one stops everything there.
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

// A file system for tests that "stops the process" at the n-th operation of one kind: that
// operation and every later operation of every kind fail, as if the process had died just before
// it. Nothing more reaches the disk; in particular no temporary file is removed.
class StoppingFileSystem : public platform::FileSystem {
 public:
  // Stops at the `n`-th operation (counted from 1) of kind `operation`; 0 never stops.
  StoppingFileSystem(platform::FileOperation operation, int n) : operation_(operation), n_(n) {}

  respack::Status Fault(platform::FileOperation operation, const char* path) override;

  // Operations of the chosen kind asked for before the stop, the one stopped at included.
  int Count() const { return count_; }
  // True once the process "stopped".
  bool Stopped() const { return stopped_; }

 private:
  platform::FileOperation operation_;
  int n_;
  int count_ = 0;
  bool stopped_ = false;
};

// The kind's name for test messages: "write", "flush", ...
const char* OperationName(platform::FileOperation operation);

}  // namespace testing_support

}  // namespace respack

#endif  // RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
