#include "authoring/comparing_packer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include "authoring/build_entry.h"
#include "authoring/level_compressor.h"
#include "authoring/packed_file.h"
#include "package/entry_name.h"
#include "platform/file.h"

namespace respack {

namespace authoring {

namespace {

// Reads the file at `path` whole into `content` (through `files`) and, when `original` names an
// entry of the old package, has `session` compare it with the file's bytes. A path that cannot be
// an entry name is not read, and the reasons are the builder's, so that update leaves out what
// create would.
FileSum SumFile(const std::string& path, size_t original, std::vector<unsigned char>& content,
                InflateScratch& scratch, platform::FileSystem& files,
                CPackageEditSession& session) {
  FileSum sum;
  sum.done = true;
  if (!IsStorableName(path.c_str())) {
    sum.leftOutReason = kNameTooLongReason;
    return sum;
  }
  // A failure leaves the file out with the builder's words for it.
  const auto leftOut = [&sum](respack::Status failure) {
    sum.leftOutReason = DescribePackFailure(failure.code());
    sum.failure = std::move(failure);
    return sum;
  };
  std::unique_ptr<platform::File> file;
  respack::Status status = files.OpenForReading(path.c_str(), &file);
  if (!status) {
    return leftOut(respack::Status(respack::StatusCode::kCannotOpen, path, status.osError()));
  }
  constexpr uint32_t kChunk = 256 * 1024;
  uint64_t size = 0;
  for (;;) {
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) break;
    if (content.size() < size + kChunk) content.resize(size_t(size) + kChunk);
    uint32_t got = 0;
    status = file->Read(content.data() + size, kChunk, &got);
    size += got;
    if (!status || got < kChunk) break;
    if (size == kChunk) {
      // A file of a chunk or more: its length is asked for once, so that a file too large for a
      // package is refused before gigabytes of it are read into memory.
      uint32_t length = 0;
      status = file->Length(&length);
      (void)length;
      // A length past 2 GiB cannot be told by the file object: too large for a package.
      if (!status && status.code() == respack::StatusCode::kSeekFailed && status.osError() == 0) {
        return leftOut(respack::Status(respack::StatusCode::kTooLarge, path));
      }
      if (status) status = file->SeekTo(kChunk);
      if (!status) break;
    }
  }
  file.reset();
  if (!status) {
    return leftOut(respack::Status(respack::StatusCode::kReadFailed, path, status.osError()));
  }
  if (size > uint64_t(std::numeric_limits<int32_t>::max())) {
    return leftOut(respack::Status(respack::StatusCode::kTooLarge, path));
  }
  sum.size = uint32_t(size);
  if (original != CComparingPacker::kNoEntry) {
    sum.packageFailure =
        session.OriginalHolds(original, content.data(), sum.size, scratch, &sum.keeps);
  }
  return sum;
}

}  // namespace

void CComparingPacker::Sum(size_t index, std::vector<unsigned char>& content,
                           InflateScratch& scratch, CEntryCompressor* compressor, FileSum& sum) {
  const std::string& path = plan_->steps[index].path;
  sum = SumFile(path, originalOf_(path), content, scratch, fileSystem_, session_);
  // A file whose entry does not hold its bytes is packed anyway: from the bytes in hand, while
  // the packed bytes held stay within the budget, rather than read again later.
  if (sum.leftOutReason != nullptr || sum.keeps || !sum.packageFailure.ok() ||
      packAhead_.budget == 0) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (heldPacked_ + sum.size > packAhead_.budget) return;
    heldPacked_ += sum.size;  // taken ahead at the content's size, settled below
  }
  auto packed = std::make_shared<PackedFile>();
  const respack::Status status =
      PackContent(content.data(), sum.size, compressor, path.c_str(), *packed);
  std::lock_guard<std::mutex> lock(mutex_);
  heldPacked_ -= sum.size;
  // A failure to pack here is met again, and reported, when the file is read again to be packed.
  if (!status.ok()) return;
  heldPacked_ += packed->packedSize;
  sum.packed = std::move(packed);
}

void CComparingPacker::Begin(const BuildPlan& plan) {
  plan_ = &plan;
  sums_.assign(plan.steps.size(), FileSum());
  heldPacked_ = 0;
  files_.clear();
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (plan.steps[i].IsFile()) files_.push_back(i);
  }
  next_ = 0;
  stopping_ = false;
  for (unsigned t = 0; t < workers_ && files_.size() > 1; ++t) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: Take sums what no thread did
    }
  }
}

BuildEntry CComparingPacker::Take(size_t index) {
  BuildEntry entry;
  entry.name = plan_->steps[index].path;
  FileSum sum;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Files are taken in plan order, so every file before this one has been taken by now: when
    // no worker has reached this one, this thread reads it instead of waiting, which spares a
    // sleep and a wake-up per file when the workers fall behind.
    const size_t position =
        size_t(std::lower_bound(files_.begin(), files_.end(), index) - files_.begin());
    if (!sums_[index].done && next_ == position && position < files_.size()) {
      next_ = position + 1;
      lock.unlock();
      if (packAhead_.level != 0 && takerCompressor_ == nullptr) {
        takerCompressor_ = std::make_unique<CLevelCompressor>(packAhead_.level);
      }
      FileSum own;
      Sum(index, takerContent_, takerScratch_, takerCompressor_.get(), own);
      lock.lock();
      sums_[index] = std::move(own);
    }
    awaited_ = index;
    ++waiting_;
    summed_.wait(lock, [&] { return sums_[index].done; });
    --waiting_;
    sum = sums_[index];
  }
  entry.leftOutReason = sum.leftOutReason;
  entry.failure = sum.failure;
  entry.packed.size = sum.size;
  return entry;
}

void CComparingPacker::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void CComparingPacker::Work() {
  std::vector<unsigned char> content;
  InflateScratch scratch;
  std::unique_ptr<CEntryCompressor> compressor;
  if (packAhead_.level != 0) compressor = std::make_unique<CLevelCompressor>(packAhead_.level);
  for (;;) {
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || next_ >= files_.size()) return;
      index = files_[next_++];
    }
    FileSum sum;
    Sum(index, content, scratch, compressor.get(), sum);
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sums_[index] = std::move(sum);
      wake = waiting_ > 0 && awaited_ == index;
    }
    // Only a taker waiting for this very file needs waking; most files are summed before they are
    // taken, and a wake-up for another file would only put the taker back to sleep.
    if (wake) summed_.notify_all();
  }
}

}  // namespace authoring

}  // namespace respack
