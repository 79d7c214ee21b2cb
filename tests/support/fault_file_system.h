// File systems for tests: one fails the n-th operation of one kind ("the third write", "the first
// rename", "the second mapping of a view", "the fourth step of a folder search") and lets every
// other operation go ahead on the real files; one stops everything there.
#ifndef RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>

#include "platform/file.h"

namespace respack {

namespace testing_support {

// Safe from several threads at once (a build packs files on worker threads): the count is kept
// under a lock.
class FaultFileSystem : public platform::FileSystem {
 public:
  // Fails the `n`-th operation (counted from 1) of kind `operation`; 0 fails none.
  FaultFileSystem(platform::FileOperation operation, int n) : operation_(operation), n_(n) {}

  respack::Status Fault(platform::FileOperation operation, const char* path) override;

  // Fails the `n`-th operation of kind `operation` from now on, counting afresh (so that a test
  // can let a mount go by and then fail the n-th read of a load).
  void Arm(platform::FileOperation operation, int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    operation_ = operation;
    n_ = n;
    count_ = 0;
    fired_ = false;
  }

  // Operations of the chosen kind made so far, the failed one included.
  int Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // True once the chosen operation was failed.
  bool Fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  mutable std::mutex mutex_;
  platform::FileOperation operation_;
  int n_;
  int count_ = 0;
  bool fired_ = false;
};

// A file system for tests that "stops the process" at the n-th operation of one kind: that
// operation and every later operation of every kind fail, as if the process had died just before
// it. Nothing more reaches the disk; in particular no temporary file is removed. Safe from several
// threads at once.
class StoppingFileSystem : public platform::FileSystem {
 public:
  // Stops at the `n`-th operation (counted from 1) of kind `operation`; 0 never stops.
  StoppingFileSystem(platform::FileOperation operation, int n) : operation_(operation), n_(n) {}

  respack::Status Fault(platform::FileOperation operation, const char* path) override;

  // Operations of the chosen kind asked for before the stop, the one stopped at included.
  int Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // True once the process "stopped".
  bool Stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  mutable std::mutex mutex_;
  platform::FileOperation operation_;
  int n_;
  int count_ = 0;
  bool stopped_ = false;
};

// The fail-the-n-th-step driver: runs `attempt(system)` with a FaultFileSystem that fails the n-th
// operation of kind `operation`, for n = 1, 2, ... until a run makes fewer than n of them (the
// fault does not fire: that run is the work done whole). `attempt` checks each run itself, telling
// the two kinds of run apart by system.Fired(); each run is traced with the kind and n. Answers
// how many operations of the kind the whole work makes, and fails the test when the runs reach
// `most` (the work never ends).
template <class Attempt>
int FailEachStep(platform::FileOperation operation, int most, Attempt&& attempt);

// The kind's name for test messages: "write", "flush", ...
const char* OperationName(platform::FileOperation operation);

// What a failed operation of this kind answers: its failure's code, with EIO as a failing disk
// reports it (ENOMEM for a mapping, as a full address space does).
respack::Status InjectedFault(platform::FileOperation operation, const char* path);

template <class Attempt>
int FailEachStep(platform::FileOperation operation, int most, Attempt&& attempt) {
  int n = 1;
  for (; n < most; ++n) {
    SCOPED_TRACE(std::string(OperationName(operation)) + " " + std::to_string(n));
    FaultFileSystem system(operation, n);
    attempt(system);
    if (!system.Fired()) break;
  }
  EXPECT_LT(n, most) << "every run met its fault";
  return n - 1;
}

}  // namespace testing_support

}  // namespace respack

#endif  // RESPACK_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
