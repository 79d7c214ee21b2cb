// The reading side of an update: each file of the folder read whole, on worker threads ahead of
// the update, and compared byte for byte with the old entry of its name.
#ifndef RESPACK_AUTHORING_COMPARING_PACKER_H_
#define RESPACK_AUTHORING_COMPARING_PACKER_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "authoring/entry_packer.h"
#include "authoring/package_edit_session.h"
#include "authoring/packed_file.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// A file's size and whether the old entry of its name holds exactly its bytes, or why it could
// not be read.
struct FileSum {  // one file's verdict
  bool done = false;
  const char* leftOutReason = nullptr;  // a static text, as the builder gives it; null when read
  respack::Status failure;              // why the read failed, as PackFile tells it; success else
  respack::Status packageFailure;       // why the old entry could not be compared; success else
  uint32_t size = 0;
  bool keeps = false;  // the old entry of the file's name holds exactly the file's bytes
  // A file that does not keep its entry, packed from the bytes just read (see PackAhead); null
  // when it is to be read again to be packed.
  std::shared_ptr<PackedFile> packed;
};

// How much of what the comparison reads is packed right away: a file that will be packed anyway
// (new, changed, or its old entry damaged) is packed from the bytes it was read into, on the same
// thread, at `level` (0: zlib's default; 1 to 12: libdeflate), as long as the packed bytes held so
// far stay within `budget`; past it, files are read again to be packed, so that memory stays
// bounded whatever the update changes.
struct PackAhead {
  int level = 0;
  uint64_t budget = 0;  // 0: nothing is packed ahead
};

// Reads the files of a plan on worker threads, ahead of the caller, compares each with the old
// entry of its name, and hands each one over as an entry without packed bytes: its size in
// packed.size, or the reason it could not be read. The screening takes these entries as it takes
// packed ones; the verdicts wait in Keeps.
class CComparingPacker : public CEntryPacker {
 public:
  // No old entry: what `originalOf` answers for a file that replaces none.
  static constexpr size_t kNoEntry = static_cast<size_t>(-1);

  // `workers` threads (at least 1; none are started for a plan of one file) read the files
  // through `files`; `originalOf(path)` is the position in `session`'s old directory of the entry
  // the file at `path` would replace, or kNoEntry. `session` must be open with startEmpty.
  CComparingPacker(unsigned workers, platform::FileSystem& files, CPackageEditSession& session,
                   std::function<size_t(const std::string&)> originalOf,
                   PackAhead packAhead = PackAhead())
      : workers_(workers > 0 ? workers : 1),
        fileSystem_(files),
        session_(session),
        originalOf_(std::move(originalOf)),
        packAhead_(packAhead) {}
  ~CComparingPacker() override { End(); }
  CComparingPacker(const CComparingPacker&) = delete;
  CComparingPacker& operator=(const CComparingPacker&) = delete;

  void Begin(const BuildPlan& plan) override;
  // The file's size, or why it was left out, once read and compared.
  BuildEntry Take(size_t index) override;
  void End() override;

  // Whether the old entry holds the file at plan step `index` byte for byte, once compared, and
  // why the comparison could not be made.
  bool Keeps(size_t index) const { return sums_[index].keeps; }
  const respack::Status& PackageFailure(size_t index) const { return sums_[index].packageFailure; }
  // The packed bytes of the file at plan step `index`, when it was packed ahead; null otherwise.
  const std::shared_ptr<PackedFile>& Packed(size_t index) const { return sums_[index].packed; }

 private:
  void Work();
  // Reads and compares the file at plan step `index` into `sum` with the calling thread's
  // buffers and compressor (null: zlib's default), and packs it ahead when PackAhead allows.
  void Sum(size_t index, std::vector<unsigned char>& content, InflateScratch& scratch,
           CEntryCompressor* compressor, FileSum& sum);

  unsigned workers_;
  platform::FileSystem& fileSystem_;
  CPackageEditSession& session_;
  std::function<size_t(const std::string&)> originalOf_;
  PackAhead packAhead_;
  uint64_t heldPacked_ = 0;  // packed bytes held by sums (guarded by mutex_)
  const BuildPlan* plan_ = nullptr;
  std::vector<FileSum> sums_;  // per plan step
  std::vector<size_t> files_;  // the file steps, in order
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable summed_;
  size_t next_ = 0;  // position in files_ of the next file no thread has taken
  // The taking thread's buffers, kept from file to file: it reads a file itself when no worker
  // has taken it yet, rather than waiting for one to.
  std::vector<unsigned char> takerContent_;
  InflateScratch takerScratch_;
  std::unique_ptr<CEntryCompressor> takerCompressor_;
  size_t waiting_ = 0;  // takers waiting for a sum
  size_t awaited_ = 0;  // the plan step the waiting taker waits for (one taker takes at a time)
  bool stopping_ = false;
};

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_COMPARING_PACKER_H_
