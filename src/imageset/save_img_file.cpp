// SaveImgFile: writes an image set from blocks in the host's memory to a file on disk.
//
// The set is written to a temporary file in the target's folder and moved over the target only once
// every byte was written and the file closed cleanly, so a failed save (a full disk, a size limit,
// a target that is mapped as a package) leaves whatever file was at the path as it was.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imageset/image_set_format.h"
#include "platform/platform.h"
#include "respack/respack.h"

namespace {

// Attempts at finding an unused temporary name before the save gives up.
constexpr int kTemporaryNameAttempts = 64;
// Values of the value table converted per write.
constexpr uint32_t kValueChunk = 256;

bool WriteAll(std::FILE* file, const void* data, uint64_t length) {
  if (length == 0) return true;
  if (length > SIZE_MAX) return false;
  return std::fwrite(data, 1, size_t(length), file) == size_t(length);
}

// A name for the temporary file in the same folder as `path` (so that the final move stays on one
// volume), not used by anything yet. False when none is found or it would be too long.
bool MakeTemporaryPath(const char* path, std::string* temporary) {
  const char* nameStart = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') nameStart = p + 1;
  }
  const std::string folder(path, size_t(nameStart - path));
  // A clock reading tells apart processes saving into one folder; the counter, saves in one
  // process.
  static uint32_t counter = 0;
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "~rs%08lx.tmp",
                  static_cast<unsigned long>((uint64_t(ticks) + counter++) & 0xFFFFFFFFu));
    *temporary = folder + name;
    if (temporary->size() > size_t(platform::kMaxPath)) return false;
    if (!platform::PathExists(temporary->c_str())) return true;
  }
  return false;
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

bool WriteValues(std::FILE* file, const uint32_t* values, uint32_t count) {
  unsigned char chunk[kValueChunk * kImageSetWordSize];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < kValueChunk ? count - done : kValueChunk;
    for (uint32_t i = 0; i < n; ++i) {
      StoreLittleEndian32(chunk + kImageSetWordSize * i, values[done + i]);
    }
    if (!WriteAll(file, chunk, uint64_t(kImageSetWordSize) * n)) return false;
    done += n;
  }
  return true;
}

// Writes the whole set to `file`; false at the first write that fails.
bool WriteImageSet(std::FILE* file, const unsigned char* tables, uint32_t count,
                   const uint32_t* values, void* const* images) {
  if (!WriteAll(file, tables, ImageSetTableSize(count))) return false;
  if (values != nullptr && !WriteValues(file, values, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length =
        LoadLittleEndian32(tables + kImageSetHeaderSize + kImageSetWordSize * uint64_t(i));
    if (!WriteAll(file, images[i], length)) return false;
  }
  return true;
}

bool SaveImageSet(const char* path, uint32_t count, const uint32_t* values, void* const* images) {
  const std::unique_ptr<unsigned char[]> tables = BuildTables(count, values != nullptr, images);
  if (tables == nullptr) return false;

  std::string temporary;
  if (!MakeTemporaryPath(path, &temporary)) return false;
  std::FILE* file = platform::OpenStdioFile(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool saved = WriteImageSet(file, tables.get(), count, values, images);
  // The close flushes what stdio still buffers, so its result counts as much as the writes'.
  saved = std::fclose(file) == 0 && saved;
  saved = saved && platform::ReplaceFile(temporary.c_str(), path);
  if (!saved) platform::RemoveFile(temporary.c_str());
  return saved;
}

}  // namespace

extern "C" unsigned char RESPACK_CALL SaveImgFile(const char* path, uint32_t count,
                                                  const uint32_t* values, void* const* images) {
  // Every argument is checked before any file is touched.
  if (path == nullptr || images == nullptr || count == 0 || count > kMaxImageSetCount) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (images[i] == nullptr) return 0;
  }
  try {
    return SaveImageSet(path, count, values, images) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
