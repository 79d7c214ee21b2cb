// SaveImgFile: writes an image set from blocks in the host's memory to a file on disk.
//
// The set is saved as one whole file (platform::SaveWholeFile): written to a temporary file beside
// the target, flushed to the disk and moved over the target only once every byte was written, so a
// failed save (a full disk, a size limit) leaves whatever file was at the path as it was. Links,
// hard links, permissions and owner are kept as an ordinary write would keep them, and the save is
// refused where an ordinary open for writing would be (a target mapped as a package, for one).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imageset/image_set_format.h"
#include "imageset/save_image_set.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "respack/respack.h"

namespace respack {

namespace {

// Values of the value table converted per write.
constexpr uint32_t kValueChunk = 256;

using respack::Status;

// Writes `length` bytes; the lengths of an image set's parts all lie below 4 GiB.
Status WriteImageBytes(platform::File& file, const void* data, uint64_t length) {
  if (length == 0) return Status();
  if (length > UINT32_MAX) return Status(respack::StatusCode::kTooLarge, file.Path());
  return file.Write(data, uint32_t(length));
}

// The header and the size table as the file holds them.
std::unique_ptr<unsigned char[]> BuildTables(uint32_t count, bool hasValues, void* const* images) {
  std::unique_ptr<unsigned char[]> tables(
      new (std::nothrow) unsigned char[size_t(ImageSetTableSize(count))]);
  if (tables == nullptr) return tables;
  ImageSetHeader header;
  header.magic = ImageSetMagicWord();
  header.reserved = kImageSetReserved;
  header.formatTag = kImageSetFormatTag;
  header.imageCount = count;
  header.hasValueTable = hasValues ? 1 : 0;
  EncodeImageSetHeader(header, tables.get());
  for (uint32_t i = 0; i < count; ++i) {
    ImageRecord head;
    std::memcpy(&head, images[i], sizeof(head));
    StoreLittleEndian32(tables.get() + kImageSetHeaderSize + kImageSetWordSize * uint64_t(i),
                        ImageBlockLength(head));
  }
  return tables;
}

Status WriteValues(platform::File& file, const uint32_t* values, uint32_t count) {
  unsigned char chunk[kValueChunk * kImageSetWordSize];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < kValueChunk ? count - done : kValueChunk;
    for (uint32_t i = 0; i < n; ++i) {
      StoreLittleEndian32(chunk + kImageSetWordSize * i, values[done + i]);
    }
    Status status = WriteImageBytes(file, chunk, uint64_t(kImageSetWordSize) * n);
    if (!status.ok()) return status;
    done += n;
  }
  return Status();
}

// Writes the whole set to `file`; false at the first write that fails.
Status WriteImageSet(platform::File& file, const unsigned char* tables, uint32_t count,
                     const uint32_t* values, void* const* images) {
  Status status = WriteImageBytes(file, tables, ImageSetTableSize(count));
  if (status.ok() && values != nullptr) status = WriteValues(file, values, count);
  for (uint32_t i = 0; i < count && status.ok(); ++i) {
    const uint32_t length =
        LoadLittleEndian32(tables + kImageSetHeaderSize + kImageSetWordSize * uint64_t(i));
    status = WriteImageBytes(file, images[i], length);
  }
  return status;
}

// What the content writer of the save needs.
struct ImageSetContent {
  const unsigned char* tables;
  uint32_t count;
  const uint32_t* values;
  void* const* images;
};

Status WriteContent(platform::File& file, void* context) {
  const auto* content = static_cast<const ImageSetContent*>(context);
  return WriteImageSet(file, content->tables, content->count, content->values, content->images);
}

}  // namespace

Status SaveImageSet(const char* path, uint32_t count, const uint32_t* values, void* const* images,
                    platform::FileSystem& system) {
  const std::unique_ptr<unsigned char[]> tables = BuildTables(count, values != nullptr, images);
  if (tables == nullptr) return Status(respack::StatusCode::kNoMemory, path);
  ImageSetContent content = {tables.get(), count, values, images};
  return system.SaveWholeFile(path, &WriteContent, &content);
}

}  // namespace respack

extern "C" unsigned char RESPACK_CALL SaveImgFile(const char* path, uint32_t count,
                                                  const uint32_t* values, void* const* images) {
  // Every argument is checked before any file is touched.
  if (path == nullptr || images == nullptr || count == 0 || count > respack::kMaxImageSetCount)
    return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (images[i] == nullptr) return 0;
  }
  try {
    const respack::Status saved =
        respack::SaveImageSet(path, count, values, images, respack::platform::DefaultFileSystem());
    return saved.ok() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
