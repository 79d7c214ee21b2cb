// What a build tells the caller as it goes: each file packed, each item left out or passed over.
#ifndef RESPACK_AUTHORING_BUILD_OBSERVER_H_
#define RESPACK_AUTHORING_BUILD_OBSERVER_H_

#include <cstdint>

#include "util/status.h"

namespace respack {

// Told what a build packs and what it leaves out. Packed and Skipped do nothing unless overridden.
class CBuildObserver {
 public:
  virtual ~CBuildObserver() = default;
  // A file was packed under `name`.
  virtual void Packed(const char* name, uint32_t size, uint32_t packedSize) {
    (void)name, (void)size, (void)packedSize;
  }
  // A file or folder was left out, and why.
  virtual void Skipped(const char* path, const char* reason) { (void)path, (void)reason; }
  // An item the walk passed over on purpose rather than for a fault: a symbolic link that the
  // build does not follow, or one that leads nowhere or where the walk must not go (see
  // walk_rules.h), a folder already being walked, or a FIFO, socket or device, which holds no file
  // to pack. Not a failure of the build. Unless overridden it goes to Skipped, so that an
  // observer that knows only Skipped still hears of it.
  virtual void PassedOver(const char* path, const char* reason) { Skipped(path, reason); }
  // A file that should have been packed was left out for a failure, and `why` says which, with
  // the system's error number where the system reported one: the status of reading and packing it
  // (PackFile: kCannotOpen, kReadFailed, kTooLarge, kNoMemory, kCompressFailed) or of writing its
  // bytes to the package (CPackageWriter::AddEntry's failing seek or write). The build's words for
  // it are authoring::LeftOutReason(why), for an observer that words the system's reason itself.
  // By default Skipped with those words.
  virtual void SkippedFile(const char* path, const respack::Status& why);
};

}  // namespace respack

#endif  // RESPACK_AUTHORING_BUILD_OBSERVER_H_
