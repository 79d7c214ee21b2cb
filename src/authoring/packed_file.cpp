#include "authoring/packed_file.h"

#include <zlib.h>

#include <cstdint>
#include <new>
#include <utility>

namespace respack {

namespace authoring {
namespace {

// Content and packed bytes both have to lie below 2 GiB, the limit of package offsets.
constexpr uint32_t kLargestContent = INT32_MAX;

}  // namespace

PackFileResult PackFile(const char* path, PackedFile& out, CEntryCompressor* compressor,
                        platform::FileSystem& files) {
  out = PackedFile();
  if (path == nullptr) return PackFileResult::kCannotOpen;
  std::unique_ptr<platform::File> file;
  respack::Status status = files.OpenForReading(path, &file);
  if (!status) {
    out.osError = status.osError();
    return PackFileResult::kCannotOpen;
  }
  // Read failures keep the system's error, so that the report can give the system's reason.
  const auto cannotRead = [&out](const respack::Status& failed) {
    out.osError = failed.osError();
    return PackFileResult::kCannotRead;
  };

  uint32_t length = 0;
  status = file->Length(&length);
  // A length past 2 GiB cannot be told by the file object: too large for a package either way.
  if (!status) {
    return status.code() == respack::StatusCode::kSeekFailed && status.osError() == 0
               ? PackFileResult::kTooLarge
               : cannotRead(status);
  }
  if (length > kLargestContent) return PackFileResult::kTooLarge;
  status = file->SeekTo(0);
  if (!status) return cannotRead(status);

  const size_t contentSize = size_t(length);
  std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[contentSize + 1]);
  if (!input) return PackFileResult::kNoMemory;
  status = file->ReadExactly(input.get(), uint32_t(contentSize));
  if (!status) return cannotRead(status);
  file.reset();  // closed before compressing

  if (compressor != nullptr) {
    const size_t room = compressor->Bound(contentSize);
    std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[room]);
    if (!output) return PackFileResult::kNoMemory;
    const size_t packedLength = compressor->Compress(input.get(), contentSize, output.get(), room);
    if (packedLength == 0) return PackFileResult::kCannotCompress;
    if (packedLength > size_t(kLargestContent)) return PackFileResult::kTooLarge;
    out.bytes = std::move(output);
    out.size = uint32_t(contentSize);
    out.packedSize = uint32_t(packedLength);
    return PackFileResult::kPacked;
  }

  uLongf packedLength = compressBound(uLong(contentSize));
  std::unique_ptr<unsigned char[]> output(new (std::nothrow) unsigned char[packedLength]);
  if (!output) return PackFileResult::kNoMemory;
  if (compress(output.get(), &packedLength, input.get(), uLong(contentSize)) != Z_OK) {
    return PackFileResult::kCannotCompress;
  }
  if (packedLength > uLongf(kLargestContent)) return PackFileResult::kTooLarge;

  out.bytes = std::move(output);
  out.size = uint32_t(contentSize);
  out.packedSize = uint32_t(packedLength);
  return PackFileResult::kPacked;
}

const char* DescribePackFileResult(PackFileResult result) {
  switch (result) {
    case PackFileResult::kPacked:
      return "packed";
    case PackFileResult::kCannotOpen:
      return "cannot be opened";
    case PackFileResult::kCannotRead:
      return "cannot be read";
    case PackFileResult::kTooLarge:
      return "too large for a package, which stays below 2 GiB";
    case PackFileResult::kNoMemory:
      return "not enough memory to pack it";
    case PackFileResult::kCannotCompress:
      return "compression failed";
  }
  return "left out";
}

respack::Status PackFileStatus(PackFileResult result, const char* path, int osError) {
  using respack::Status;
  using respack::StatusCode;
  switch (result) {
    case PackFileResult::kPacked:
      return Status();
    case PackFileResult::kCannotOpen:
      return Status(StatusCode::kCannotOpen, path, osError);
    case PackFileResult::kCannotRead:
      return Status(StatusCode::kReadFailed, path, osError);
    case PackFileResult::kTooLarge:
      return Status(StatusCode::kTooLarge, path);
    case PackFileResult::kNoMemory:
      return Status(StatusCode::kNoMemory, path);
    case PackFileResult::kCannotCompress:
      return Status(StatusCode::kCompressFailed, path);
  }
  return Status(StatusCode::kReadFailed, path);
}

}  // namespace authoring

}  // namespace respack
