// Reading one disk file whole and packing it the way every entry of a package is packed: one zlib
// `compress` call at the default level.
#ifndef RESPACK_AUTHORING_PACKED_FILE_H_
#define RESPACK_AUTHORING_PACKED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// The packed bytes of one file and the length of its content.
struct PackedFile {
  std::unique_ptr<unsigned char[]> bytes;
  uint32_t size = 0;        // bytes of content
  uint32_t packedSize = 0;  // bytes of zlib data in `bytes`
  // The system's error number (errno) when the file could not be opened or read; 0 otherwise.
  int osError = 0;
};

enum class PackFileResult {
  kPacked,
  kCannotOpen,      // missing, a folder, or not readable
  kCannotRead,      // its length could not be taken or the read fell short
  kTooLarge,        // content or packed bytes would not fit a package (2 GiB)
  kNoMemory,        // a buffer could not be allocated
  kCannotCompress,  // zlib reported a failure
};

// Another way to write an entry's zlib stream than zlib's `compress` at its default level (for
// example a different level, or another deflate implementation). Whatever it writes must be one
// complete zlib stream of the content, which every reader of packages inflates.
class CEntryCompressor {
 public:
  virtual ~CEntryCompressor() = default;
  // The most bytes Compress may write for `size` bytes of content.
  virtual size_t Bound(size_t size) = 0;
  // Compresses `size` bytes at `in` into one zlib stream at `out`, which has room for `room`
  // (at least Bound(size)) bytes. The stream's length, or 0 when it failed.
  virtual size_t Compress(const unsigned char* in, size_t size, unsigned char* out,
                          size_t room) = 0;
};

// Reads the file at `path` whole through `files` and compresses it into `out`, with `compressor`
// when one is given and with zlib's `compress` otherwise. The file is closed and the input buffer
// freed before this returns, whatever the result; out.osError holds the system's error of a failed
// open, seek or read.
PackFileResult PackFile(const char* path, PackedFile& out, CEntryCompressor* compressor = nullptr,
                        platform::FileSystem& files = platform::DefaultFileSystem());

// The result as a status about the file at `path`, with the system's error `osError` for a file
// that could not be opened: success for kPacked, kCannotOpen, kReadFailed, kTooLarge, kNoMemory or
// kCompressFailed otherwise.
respack::Status PackFileStatus(PackFileResult result, const char* path, int osError);

// A short text for the observer of a build: why the file was left out.
const char* DescribePackFileResult(PackFileResult result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKED_FILE_H_
