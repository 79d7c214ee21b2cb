// Read-only reader of one package file: the file is held open, and the parts a read needs are
// mapped as windows on demand (package/view_cache.h), never the whole file.
#ifndef RESPACK_PACKAGE_MAPPED_PACKAGE_H_
#define RESPACK_PACKAGE_MAPPED_PACKAGE_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "package/entry_inflater.h"
#include "package/package_check.h"
#include "package/package_format.h"
#include "package/view_cache.h"
#include "platform/file.h"
#include "platform/mapped_views.h"
#include "util/status.h"

namespace respack {

class CMappedPackage;

// One directory record as it lies in the package: the name's bytes in place (not terminated) and
// the record's four words. The name is valid until the walk that yielded it takes its next step or
// ends.
struct DirectoryRecordView {
  const char* name = nullptr;
  uint32_t nameLength = 0;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t packedSize = 0;
};

// Reads a package's bytes piece by piece in file order, as a directory walk does: it holds one view
// of the file at a time (or a copy read from the file where no view can be had), so that walking
// the directory of a package never maps more than one window of it. Move-only; it must not outlive
// the reader it reads.
class CPackageBytes {
 public:
  CPackageBytes() = default;
  CPackageBytes(CPackageBytes&& other) noexcept { *this = std::move(other); }
  CPackageBytes& operator=(CPackageBytes&& other) noexcept;
  CPackageBytes(const CPackageBytes&) = delete;
  CPackageBytes& operator=(const CPackageBytes&) = delete;

  // The `length` bytes at file offset `position` of `reader`'s package, which the caller knows to
  // lie inside the file; valid until the next call or Release. Null when they cannot be read (the
  // file was cut short under a copy). Throws std::bad_alloc when it needs a copy and no memory is
  // left for it.
  const unsigned char* At(const CMappedPackage& reader, uint32_t position, uint32_t length) {
    if (data_ != nullptr && position >= begin_ && uint64_t(position) + length <= end_) {
      return data_ + (position - begin_);
    }
    return Fetch(reader, position, length);
  }
  // The bytes already held from file offset `position` on, with their count in `available`; null
  // when none are held there. Reads nothing.
  const unsigned char* Held(uint32_t position, uint32_t* available) const {
    if (data_ == nullptr || position < begin_ || position >= end_) return nullptr;
    *available = end_ - position;
    return data_ + (position - begin_);
  }
  // The same bytes only when a view can show them all (never a copy): null when they are longer
  // than a window or no view can be had. For reading a whole directory in one piece where it fits.
  const unsigned char* ViewOf(const CMappedPackage& reader, uint32_t position, uint32_t length);
  // Lets go of the view (or the copy).
  void Release();
  // Why bytes could not be had (the read from the file that failed, with the system's error): a
  // null from At or Fetch after a failed read. Success while no read has failed. Not cleared by
  // Release, so that a walk that ended for it can still say why.
  const respack::Status& Failure() const { return failure_; }

 private:
  const unsigned char* Fetch(const CMappedPackage& reader, uint32_t position, uint32_t length);

  CViewHold hold_;
  std::vector<unsigned char> copy_;
  const unsigned char* data_ = nullptr;  // the byte at file offset begin_
  uint32_t begin_ = 0;
  uint32_t end_ = 0;
  respack::Status failure_;
};

// Where a directory walk made with CMappedPackage::NextRecord stands. It holds a view of the
// directory while it runs (let go when the walk ends or the object goes), so it must not outlive
// its reader. Move-only. A walk that ended because its bytes could not be read from the file
// (rather than at the directory's end) says why in bytes.Failure().
struct DirectoryWalk {
  int32_t recordsLeft = 0;  // records the header still promises
  uint32_t position = 0;    // file offset of the next record
  CPackageBytes bytes;
};

class CMappedPackage {
 public:
  CMappedPackage() = default;
  ~CMappedPackage() { Close(); }
  CMappedPackage(const CMappedPackage&) = delete;
  CMappedPackage& operator=(const CMappedPackage&) = delete;

  // Opens the file, sharing it for reading only, and reads its header when the file holds at least
  // 16 bytes (a shorter file has no entries). Nothing is mapped here: reads map windows of the file
  // through `cache` (the process's shared cache unless another is given), which must outlive the
  // reader's Close. The file is opened, mapped and read through `files` (the process's file
  // system unless another is given), which must outlive the reader's Close too. On failure
  // nothing is held and the status is the file's (platform::OpenViewedFile): kCannotOpen with the
  // system's error for a missing or unreadable file, kEmptyFile, kTooLarge; kInvalidArgument for a
  // null path; kReadFailed with the system's error when the header cannot be read. Nothing in the
  // header is judged here: Check does that. A reader that already holds a file lets go of it
  // first.
  respack::Status Open(const char* path, CViewCache& cache = CViewCache::Shared(),
                       platform::FileSystem& files = platform::DefaultFileSystem());
  respack::Status Open(const char* path, platform::FileSystem& files) {
    return Open(path, CViewCache::Shared(), files);
  }
  // Opens the reader over `size` bytes at `data` that the caller owns and keeps unchanged until
  // Close (or the reader's end): no file, no views, nothing copied. Everything else behaves as
  // for a file. kInvalidArgument for null data, kEmptyFile for no bytes, as a file of them would be
  // refused.
  respack::Status OpenBytes(const void* data, uint32_t size);
  // Unmaps the reader's views and closes the file (or forgets the caller's bytes). Harmless when
  // nothing is open. A walk made with BeginDirectory must not be stepped after its reader closes;
  // the view it holds stays mapped until the walk is destroyed.
  void Close();

  // Whether the header and directory hold together (package/package_check.h); the reader itself
  // reads whatever is there, and each caller decides what a fault means for it. Reads the
  // directory through windows. When part of the directory cannot be read from the file, the check
  // stops there as at the end of the file, and `readFailure` (when given) receives the read's
  // status; it is left alone otherwise.
  PackageCheck Check(respack::Status* readFailure = nullptr) const;
  // Whether an entry with these record words can be read from this file (CheckEntryBytes): its
  // packed bytes must lie in the data region, after the header and before the directory, and
  // inside the file. An entry whose bytes reach into the directory is refused like one past the
  // end of the file, while the package's other entries stay readable.
  respack::Status CheckEntry(uint32_t offset, uint32_t size, uint32_t packedSize) const {
    const uint32_t dataEnd = header_.directoryOffset < size_ ? header_.directoryOffset : size_;
    return CheckEntryBytes(dataEnd, offset, size, packedSize);
  }

  // Starts a directory walk: the first record, or false when the package has no entries.
  bool FirstEntry(DirectoryEntry& out);
  // The next record, or false past the last (and before FirstEntry). A record whose name does not
  // lie inside the file, or whose length is negative, ends the walk (false). Words cut off by the
  // end of the file keep the values `out` held before the call.
  bool NextEntry(DirectoryEntry& out);

  // A directory walk that copies no name and leaves the reader's own walk alone: it yields the
  // same records, in the same order and with the same end, as FirstEntry and NextEntry, but hands
  // out each name in place, valid until the walk's next step. As with NextEntry, words cut off by
  // the end of the file keep the values `out` held before the call, so reuse one `out` for a whole
  // walk. Any number of walks may run at once, from any threads. A step may throw std::bad_alloc
  // (see CPackageBytes::At), as Check may.
  DirectoryWalk BeginDirectory() const;
  bool NextRecord(DirectoryWalk& walk, DirectoryRecordView& out) const;
  // At least as many records as a walk of this package yields: the header's count, bounded by what
  // the directory's bytes can hold (a damaged count cannot promise more records than that). Every
  // full record takes 18 bytes or more; once a record runs into the end of the file, fewer than 4
  // bytes are left, and at most one more record fits in them.
  uint32_t DirectoryRecordBound() const;

  // Inflates the `packedSize` bytes at `offset` into `destination` with `inflater`; the entry must
  // inflate to exactly `size` bytes, and nothing is written past them (see
  // CEntryInflater::Inflate, whose status it answers). Without inflating, the answer of CheckEntry
  // when it refuses the entry (kDamaged with kOutsideFile, kSizeTooLarge or kImplausibleSize). The
  // packed bytes are inflated in place from a view held for the inflate (a cached window); bytes
  // too long for a window, or met when every view is held by other reads, are read from the file
  // into a buffer of their own first (kNoMemory with kNoPackedBuffer when it cannot be had).
  // kDamaged with kOutsideFile also when nothing is open, and when another program has cut the
  // file short below the packed bytes' end since it was opened, before or during the inflate
  // (platform::ViewBytesIntact). The status has no subject: the caller knows the entry's name.
  // Changes nothing in the reader, so any number of threads may call it at once, each with its own
  // inflater.
  respack::Status ReadEntry(CEntryInflater& inflater, void* destination, uint32_t size,
                            uint32_t offset, uint32_t packedSize) const;

  const PackageHeader& Header() const { return header_; }
  uint32_t FileSize() const { return size_; }
  // The caller's bytes of OpenBytes; null for a file, which is read through windows.
  const unsigned char* Data() const { return bytes_; }
  bool IsOpen() const { return size_ != 0; }
  // The file the reader holds (zero for the caller's bytes): the same for every path that leads to
  // it, so that a file mounted again is told from another.
  const platform::FileIdentity& Identity() const { return file_.identity; }

 private:
  friend class CPackageBytes;

  platform::ViewedFile file_;              // the file, when it reads one
  CViewCache* cache_ = nullptr;            // where its views come from
  platform::FileSystem* files_ = nullptr;  // what opened, maps and reads the file
  const unsigned char* bytes_ = nullptr;   // the caller's bytes, when it reads them
  uint32_t size_ = 0;                      // bytes of the file or of the caller's bytes
  PackageHeader header_;
  DirectoryWalk walk_;  // the walk of FirstEntry and NextEntry
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_MAPPED_PACKAGE_H_
