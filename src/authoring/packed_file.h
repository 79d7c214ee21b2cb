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
// freed before this returns, whatever the result. The failures, each about `path`:
// - kCannotOpen: missing, a folder, or not readable (with the system's error; a null path has
// none);
// - kReadFailed: its length could not be taken, it could not be rewound, or the read failed (with
//   the system's error); with the detail kChangedWhileRead when it held more or fewer bytes than
//   its length said (another program is writing it);
// - kTooLarge: content or packed bytes would not fit a package (2 GiB);
// - kNoMemory: a buffer could not be allocated;
// - kCompressFailed: zlib, or `compressor`, reported a failure.
// `out` holds bytes only on success.
respack::Status PackFile(const char* path, PackedFile& out, CEntryCompressor* compressor = nullptr,
                         platform::FileSystem& files = platform::DefaultFileSystem());

// Packs the `contentSize` bytes at `content` as PackFile packs a file's bytes (the same packed bytes
// for the same content and `compressor`): kTooLarge, kNoMemory or kCompressFailed about `path`
// otherwise. `out` holds bytes only on success.
respack::Status PackContent(const unsigned char* content, size_t contentSize,
                            CEntryCompressor* compressor, const char* path, PackedFile& out);

// A short text for the observer of a build: why a file that PackFile refused with `code` was left
// out ("cannot be opened", ...). Never null; for a code PackFile never gives, the code's own text.
const char* DescribePackFailure(respack::StatusCode code);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKED_FILE_H_
