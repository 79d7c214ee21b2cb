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

respack::Status PackFile(const char* path, PackedFile& out, CEntryCompressor* compressor,
                         platform::FileSystem& files) {
  using respack::Status;
  using respack::StatusCode;
  using respack::StatusDetail;
  out = PackedFile();
  if (path == nullptr) return Status(StatusCode::kCannotOpen, "");
  std::unique_ptr<platform::File> file;
  Status status = files.OpenForReading(path, &file);
  if (!status) return Status(StatusCode::kCannotOpen, path, status.osError());
  // Read failures keep the system's error, so that the report can give the system's reason.
  const auto cannotRead = [path](const Status& failed) {
    return Status(StatusCode::kReadFailed, path, failed.osError());
  };

  uint32_t length = 0;
  status = file->Length(&length);
  // A length past 2 GiB cannot be told by the file object: too large for a package either way.
  if (!status) {
    return status.code() == StatusCode::kSeekFailed && status.osError() == 0
               ? Status(StatusCode::kTooLarge, path)
               : cannotRead(status);
  }
  if (length > kLargestContent) return Status(StatusCode::kTooLarge, path);
  status = file->SeekTo(0);
  if (!status) return cannotRead(status);

  const size_t contentSize = size_t(length);
  std::unique_ptr<unsigned char[]> input(new (std::nothrow) unsigned char[contentSize + 1]);
  if (!input) return Status(StatusCode::kNoMemory, path);
  // One byte more than the length taken: a file that another program is writing may have grown or
  // shrunk since, and its bytes would then be neither the old content nor the new.
  uint32_t got = 0;
  status = file->Read(input.get(), uint32_t(contentSize) + 1, &got);
  if (!status) return cannotRead(status);
  if (got != contentSize) {
    return Status(StatusCode::kReadFailed, StatusDetail::kChangedWhileRead, path);
  }
  file.reset();  // closed before compressing

  return PackContent(input.get(), contentSize, compressor, path, out);
}

respack::Status PackContent(const unsigned char* content, size_t contentSize,
                            CEntryCompressor* compressor, const char* path, PackedFile& out) {
  using respack::Status;
  using respack::StatusCode;
  out = PackedFile();
  if (contentSize > size_t(kLargestContent)) return Status(StatusCode::kTooLarge, path);
  std::unique_ptr<unsigned char[]> output;
  size_t packedLength = 0;
  if (compressor != nullptr) {
    const size_t room = compressor->Bound(contentSize);
    output.reset(new (std::nothrow) unsigned char[room]);
    if (!output) return Status(StatusCode::kNoMemory, path);
    packedLength = compressor->Compress(content, contentSize, output.get(), room);
    if (packedLength == 0) return Status(StatusCode::kCompressFailed, path);
  } else {
    uLongf zlibLength = compressBound(uLong(contentSize));
    output.reset(new (std::nothrow) unsigned char[zlibLength]);
    if (!output) return Status(StatusCode::kNoMemory, path);
    if (compress(output.get(), &zlibLength, content, uLong(contentSize)) != Z_OK) {
      return Status(StatusCode::kCompressFailed, path);
    }
    packedLength = size_t(zlibLength);
  }
  if (packedLength > size_t(kLargestContent)) return Status(StatusCode::kTooLarge, path);

  out.bytes = std::move(output);
  out.size = uint32_t(contentSize);
  out.packedSize = uint32_t(packedLength);
  return Status();
}

const char* DescribePackFailure(respack::StatusCode code) {
  if (code == respack::StatusCode::kOk) return "packed";
  if (code == respack::StatusCode::kNoMemory) return "not enough memory to pack it";
  // "cannot be opened", "cannot be read", "too large for a package, which stays below 2 GiB",
  // "compression failed": the codes' own texts.
  return respack::DescribeStatusCode(code);
}

}  // namespace authoring

}  // namespace respack
