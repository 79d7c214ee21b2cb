// Packs the files of a build on several threads at once, ahead of the build, which still takes
// them one by one in walk order and writes them through the library's own builder.
#ifndef RESPACK_TOOLS_RESPACK_PARALLEL_PACKER_H_
#define RESPACK_TOOLS_RESPACK_PARALLEL_PACKER_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "authoring/package_builder.h"

class CParallelEntryPacker : public authoring::CEntryPacker {
 public:
  // `workers` threads (at least 1) pack files; at most `workers` * kFilesPerWorker packed files
  // wait to be taken at any time, which bounds the memory a build holds to that many files.
  explicit CParallelEntryPacker(unsigned workers);
  ~CParallelEntryPacker() override { End(); }
  CParallelEntryPacker(const CParallelEntryPacker&) = delete;
  CParallelEntryPacker& operator=(const CParallelEntryPacker&) = delete;

  static constexpr size_t kFilesPerWorker = 4;

  // Starts the worker threads. When no thread can be started, Take packs each file itself.
  void Begin(const authoring::BuildPlan& plan) override;
  // Waits for the file's packed entry. Files must be taken in plan order.
  authoring::BuildEntry Take(size_t index) override;
  // Stops and joins the workers; files packed but not taken are dropped.
  void End() override;

 private:
  // A packed file waiting to be taken; the window's slots are used round-robin.
  struct Slot {
    bool ready = false;
    authoring::BuildEntry entry;
  };

  void Work();
  static authoring::BuildEntry Pack(const std::string& path);

  unsigned workers_;
  const authoring::BuildPlan* plan_ = nullptr;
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

#endif  // RESPACK_TOOLS_RESPACK_PARALLEL_PACKER_H_
