// Packs the files of a build on several threads at once, ahead of the build, which still takes
// them one by one in walk order and writes them through the builder. The library starts these
// threads only for a caller that asks for more than one.
#ifndef RESPACK_AUTHORING_PARALLEL_ENTRY_PACKER_H_
#define RESPACK_AUTHORING_PARALLEL_ENTRY_PACKER_H_

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "authoring/package_builder.h"

namespace respack::authoring {

// How many threads pack when the caller does not say: one per processor core the system reports
// (at least one).
unsigned DefaultPackingThreads();

class CParallelEntryPacker : public CEntryPacker {
 public:
  // `workers` threads (at least 1) pack files; at most `workers` * kFilesPerWorker packed files
  // wait to be taken at any time, which bounds the memory a build holds to that many files.
  // `level` 0 packs as the library's builder does (zlib's `compress`); a level from kLeastLevel to
  // kMostLevel packs with libdeflate at that level, each thread with a compressor of its own.
  // Files are read through `files`, from every worker thread at once.
  explicit CParallelEntryPacker(unsigned workers, int level = 0,
                                platform::FileSystem& files = platform::DefaultFileSystem());
  ~CParallelEntryPacker() override { End(); }
  CParallelEntryPacker(const CParallelEntryPacker&) = delete;
  CParallelEntryPacker& operator=(const CParallelEntryPacker&) = delete;

  // Room enough that a worker held up by one large file does not leave the other idle once it has
  // run a few small files ahead: with 4 a build of /usr/share/doc on 2 cores ran 1.55 times as fast
  // as one thread, with 32 1.86 times, for 3 MiB more at the peak.
  static constexpr size_t kFilesPerWorker = 32;

  // Starts the worker threads. When no thread can be started, Take packs each file itself.
  void Begin(const BuildPlan& plan) override;
  // Waits for the file's packed entry. Files must be taken in plan order.
  BuildEntry Take(size_t index) override;
  // Stops and joins the workers; files packed but not taken are dropped.
  void End() override;

 private:
  // A packed file waiting to be taken; the window's slots are used round-robin.
  struct Slot {
    bool ready = false;
    BuildEntry entry;
  };

  void Work();
  // Packs with `compressor`, or as the library's builder does when it is null.
  BuildEntry Pack(const std::string& path, CEntryCompressor* compressor);

  unsigned workers_;
  platform::FileSystem& fileSystem_;
  int level_;
  // Packs the files Take packs itself, on the taking thread; null at level 0.
  std::unique_ptr<CEntryCompressor> takerCompressor_;
  const BuildPlan* plan_ = nullptr;
  std::vector<size_t> files_;  // plan positions of the file steps, in order
  std::vector<Slot> window_;   // file k waits in window_[k % window_.size()]
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable packed_;  // a slot became ready
  std::condition_variable freed_;   // a slot was taken, or the build ends
  size_t nextToPack_ = 0;           // the next file a worker claims (counts files, not steps)
  size_t nextToTake_ = 0;           // the next file Take hands over
  bool stopping_ = false;
};

}  // namespace respack::authoring

#endif  // RESPACK_AUTHORING_PARALLEL_ENTRY_PACKER_H_
