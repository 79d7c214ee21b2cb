#include "authoring/parallel_entry_packer.h"

#include <new>
#include <system_error>
#include <utility>

#include "authoring/level_compressor.h"

namespace respack::authoring {

namespace {

// A compressor for one thread at `level`; null at level 0 (zlib's `compress` needs none).
std::unique_ptr<CEntryCompressor> MakeCompressor(int level) {
  if (level == 0) return nullptr;
  return std::make_unique<CLevelCompressor>(level);
}

// The report of a file that could not be packed for want of memory. Throws nothing: a worker must
// not let an exception out.
BuildEntry NoMemory(const std::string& path) {
  BuildEntry entry;
  entry.leftOutReason = DescribePackFailure(respack::StatusCode::kNoMemory);
  try {
    entry.name = path;
  } catch (const std::bad_alloc&) {
  }
  return entry;
}

}  // namespace

unsigned DefaultPackingThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

CParallelEntryPacker::CParallelEntryPacker(unsigned workers, int level, platform::FileSystem& files)
    : workers_(workers > 0 ? workers : 1), fileSystem_(files), level_(level) {}

BuildEntry CParallelEntryPacker::Pack(const std::string& path, CEntryCompressor* compressor) {
  try {
    return PackBuildEntry(path, compressor, fileSystem_);
  } catch (const std::bad_alloc&) {
    // A worker must not let an exception out; the file is reported like any it could not pack.
    return NoMemory(path);
  }
}

void CParallelEntryPacker::Begin(const BuildPlan& plan) {
  End();
  plan_ = &plan;
  files_.clear();
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (plan.steps[i].IsFile()) files_.push_back(i);
  }
  nextToPack_ = 0;
  nextToTake_ = 0;
  stopping_ = false;
  window_.clear();
  window_.resize(size_t(workers_) * kFilesPerWorker);
  for (unsigned i = 0; i < workers_ && files_.size() > threads_.size(); ++i) {
    try {
      threads_.emplace_back(&CParallelEntryPacker::Work, this);
    } catch (const std::system_error&) {
      break;  // build with the threads there are, or none
    }
  }
}

void CParallelEntryPacker::Work() {
  // libdeflate's compressors are not safe to share between threads: each worker has its own.
  std::unique_ptr<CEntryCompressor> compressor;
  try {
    compressor = MakeCompressor(level_);
  } catch (const std::bad_alloc&) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A file may be packed once the slot it will wait in has been taken from.
    freed_.wait(lock, [this] {
      return stopping_ || nextToPack_ >= files_.size() ||
             nextToPack_ < nextToTake_ + window_.size();
    });
    if (stopping_ || nextToPack_ >= files_.size()) return;
    const size_t file = nextToPack_++;
    const std::string& path = plan_->steps[files_[file]].path;
    lock.unlock();
    BuildEntry entry = level_ != 0 && !compressor ? NoMemory(path) : Pack(path, compressor.get());
    lock.lock();
    Slot& slot = window_[file % window_.size()];
    slot.entry = std::move(entry);
    slot.ready = true;
    packed_.notify_all();
  }
}

BuildEntry CParallelEntryPacker::Take(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t file = nextToTake_;
  // Files are taken in plan order, so the one wanted is the next one the workers packed; anything
  // else (or a build without workers) is packed here and now.
  if (threads_.empty() || file >= files_.size() || files_[file] != index) {
    lock.unlock();
    if (level_ != 0 && !takerCompressor_) {
      try {
        takerCompressor_ = MakeCompressor(level_);
      } catch (const std::bad_alloc&) {
        return NoMemory(plan_->steps[index].path);
      }
    }
    return Pack(plan_->steps[index].path, takerCompressor_.get());
  }
  Slot& slot = window_[file % window_.size()];
  packed_.wait(lock, [&slot] { return slot.ready; });
  BuildEntry entry = std::move(slot.entry);
  slot = Slot();
  ++nextToTake_;
  freed_.notify_all();
  return entry;
}

void CParallelEntryPacker::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  window_.clear();
  plan_ = nullptr;
}

}  // namespace respack::authoring
