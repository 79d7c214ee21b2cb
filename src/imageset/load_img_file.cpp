// LoadImgFile: reads an image set through the resource manager, from a mounted package when the
// name is indexed there and from disk otherwise, into blocks that the host then owns.
//
// Every count and length in the set comes from the resource itself, so none is believed before the
// resource's own length shows that the bytes it announces are there. A set that is cut short or
// announces more than it holds is refused as a whole; the host never sees a partly filled array.
#include <cstdint>
#include <memory>
#include <new>

#include "frame/get_instance.h"
#include "imageset/image_set_format.h"
#include "manager/package_manager.h"
#include "respack/respack.h"
#include "stream/stream.h"

namespace respack {

namespace {

// Any origin other than STREAM_SEEK_SET and STREAM_SEEK_CUR counts from the end; with offset 0 both
// stream kinds then report the resource's length.
constexpr int kSeekFromEnd = 7;

// Gives the stream back to its pool on every way out.
class StreamReturn {
 public:
  explicit StreamReturn(CStream* stream) : stream_(stream) {}
  ~StreamReturn() { stream_->Close(); }
  StreamReturn(const StreamReturn&) = delete;
  StreamReturn& operator=(const StreamReturn&) = delete;

 private:
  CStream* stream_;
};

// Blocks handed to the host come from the global allocation operator, which the host's matching
// release operation frees.
struct HostRelease {
  void operator()(void* block) const { ::operator delete(block); }
};
using HostBlock = std::unique_ptr<void, HostRelease>;

HostBlock AllocateHostBlock(uint64_t bytes) {
  if (bytes > SIZE_MAX) return HostBlock();
  return HostBlock(::operator new(size_t(bytes), std::nothrow));
}

// True when exactly `length` bytes were read. Lengths here never exceed the resource's length,
// which a stream reports as a nonnegative int, so they fit Read's argument.
bool ReadExactly(CStream* stream, void* buffer, uint64_t length) {
  return stream->Read(buffer, unsigned(length)) == length;
}

// Turns `count` little-endian words read into `words` into native ones, in place.
void DecodeWordsInPlace(uint32_t* words, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    words[i] = LoadLittleEndian32(reinterpret_cast<const unsigned char*>(words + i));
  }
}

// The blocks of one image set while it is read. Whatever has not been handed over when the object
// goes away is freed.
class ImageSetBlocks {
 public:
  explicit ImageSetBlocks(uint32_t count) : count_(count) {}
  ~ImageSetBlocks() {
    if (images_ == nullptr) return;
    void** images = static_cast<void**>(images_.get());
    for (uint32_t i = 0; i < count_; ++i) ::operator delete(images[i]);
  }
  ImageSetBlocks(const ImageSetBlocks&) = delete;
  ImageSetBlocks& operator=(const ImageSetBlocks&) = delete;

  bool ReadValues(CStream* stream) {
    const uint64_t bytes = uint64_t(kImageSetWordSize) * count_;
    values_ = AllocateHostBlock(bytes);
    if (values_ == nullptr || !ReadExactly(stream, values_.get(), bytes)) return false;
    DecodeWordsInPlace(static_cast<uint32_t*>(values_.get()), count_);
    return true;
  }

  bool ReadImages(CStream* stream, const uint32_t* sizes) {
    images_ = AllocateHostBlock(uint64_t(sizeof(void*)) * count_);
    if (images_ == nullptr) return false;
    void** images = static_cast<void**>(images_.get());
    for (uint32_t i = 0; i < count_; ++i) images[i] = nullptr;
    for (uint32_t i = 0; i < count_; ++i) {
      images[i] = ::operator new(size_t(sizes[i]), std::nothrow);
      if (images[i] == nullptr || !ReadExactly(stream, images[i], sizes[i])) return false;
    }
    return true;
  }

  // Gives every block to the host. The value table goes out only when the set has one; otherwise
  // the host's variable is left as it was.
  void HandOver(uint32_t* count, uint32_t** values, void*** images) {
    *count = count_;
    if (values_ != nullptr) *values = static_cast<uint32_t*>(values_.release());
    *images = static_cast<void**>(images_.release());
  }

 private:
  uint32_t count_;
  HostBlock values_;
  HostBlock images_;
};

bool ReadImageSet(CStream* stream, uint32_t* count, uint32_t** values, void*** images) {
  const int end = stream->Seek(0, kSeekFromEnd);
  if (end < 0 || stream->Seek(0, STREAM_SEEK_SET) != 0) return false;
  const uint64_t available = uint64_t(end);

  // The header and the first entry of the size table come in one read.
  unsigned char head[kImageSetHeaderSize + kImageSetWordSize];
  if (!ReadExactly(stream, head, sizeof(head))) return false;
  const ImageSetHeader header = DecodeImageSetHeader(head);
  // The magic, the reserved word and the format tag are not checked: the count, the value-table
  // flag and the size table are all a load needs, and sets whose other header words differ load
  // as they always have.
  const uint32_t imageCount = header.imageCount;
  if (imageCount == 0) return false;

  // Both tables must fit in the resource before anything is allocated for them.
  const uint64_t tableBytes = uint64_t(kImageSetWordSize) * imageCount;
  const uint64_t tablesEnd = kImageSetHeaderSize + tableBytes * (header.hasValueTable ? 2 : 1);
  if (tablesEnd > available) return false;

  std::unique_ptr<uint32_t[]> sizes(new (std::nothrow) uint32_t[imageCount]);
  if (sizes == nullptr) return false;
  sizes[0] = LoadLittleEndian32(head + kImageSetHeaderSize);
  if (imageCount > 1) {
    if (!ReadExactly(stream, sizes.get() + 1, tableBytes - kImageSetWordSize)) return false;
    DecodeWordsInPlace(sizes.get() + 1, imageCount - 1);
  }

  // So must every block.
  uint64_t setEnd = tablesEnd;
  for (uint32_t i = 0; i < imageCount; ++i) setEnd += sizes[i];
  if (setEnd > available) return false;

  ImageSetBlocks blocks(imageCount);
  if (header.hasValueTable != 0 && !blocks.ReadValues(stream)) return false;
  if (!blocks.ReadImages(stream, sizes.get())) return false;
  blocks.HandOver(count, values, images);
  return true;
}

}  // namespace

}  // namespace respack

extern "C" unsigned char RESPACK_CALL LoadImgFile(const char* path, uint32_t* count,
                                                  uint32_t** values, void*** images) {
  if (path == nullptr || count == nullptr || values == nullptr || images == nullptr) return 0;
  // A path longer than platform::kMaxPath is refused by the manager's open, which owns the rule:
  // it has no index key, and no disk stream is opened for it.
  try {
    respack::CPackageManager* manager = respack::GetInstance();
    if (manager == nullptr) return 0;
    respack::CStream* stream = manager->OpenFile(path, respack::OPEN_READ, true);
    if (stream == nullptr) return 0;
    respack::StreamReturn giveBack(stream);
    return respack::ReadImageSet(stream, count, values, images) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
