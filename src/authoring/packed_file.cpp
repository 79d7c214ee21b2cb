#include "authoring/packed_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace respack {

namespace authoring {
namespace {

// Closes the stream however the packing ends.
struct StdioCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdioFile = std::unique_ptr<std::FILE, StdioCloser>;

// Content and packed bytes both have to lie below 2 GiB, the limit of package offsets.
constexpr long kLargestContent = INT32_MAX;

}  // namespace

PackFileResult PackFile(const char* path, PackedFile& out, CEntryCompressor* compressor) {
  out = PackedFile();
  if (path == nullptr) return PackFileResult::kCannotOpen;
  const StdioFile file(platform::OpenStdioFile(path, "rb"));
  if (!file) {
    out.osError = errno;
    return PackFileResult::kCannotOpen;
  }

  if (std::fseek(file.get(), 0, SEEK_END) != 0) return PackFileResult::kCannotRead;
  const long length = std::ftell(file.get());
  if (length < 0) return PackFileResult::kCannotRead;
  if (length > kLargestContent) return PackFileResult::kTooLarge;
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return PackFileResult::kCannotRead;

  const size_t contentSize = size_t(length);
  std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[contentSize + 1]);
  if (!input) return PackFileResult::kNoMemory;
  if (std::fread(input.get(), 1, contentSize, file.get()) != contentSize) {
    return PackFileResult::kCannotRead;
  }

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
