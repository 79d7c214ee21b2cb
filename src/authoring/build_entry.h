// One file of a build packed (read whole and compressed), and appended to the package being
// written.
#ifndef RESPACK_AUTHORING_BUILD_ENTRY_H_
#define RESPACK_AUTHORING_BUILD_ENTRY_H_

#include <string>

#include "authoring/build_observer.h"
#include "authoring/packed_file.h"
#include "platform/file.h"

namespace respack {

class CPackageWriter;

namespace authoring {

// The reasons a build gives for a packed file that does not go into the package (static texts;
// compare by content).
extern const char kPackageLimitReason[];  // the package would pass its 2 GiB limit
extern const char kCannotWriteReason[];   // its bytes could not be written (full disk, size limit)
extern const char kNameTooLongReason[];   // its path is longer than any entry name may be

// The build's words for why a file was left out with the failure `why` (see
// CBuildObserver::SkippedFile): kCannotWriteReason for a failing seek or write of the package
// (kSeekFailed, kWriteFailed, which reading and packing a file never give), otherwise the pack
// failure's (DescribePackFailure). A static text; never null.
const char* LeftOutReason(const respack::Status& why);

// A file of a build, packed or left out.
struct BuildEntry {
  std::string name;                     // the file's path as the walk spelled it: the entry's name
  const char* leftOutReason = nullptr;  // why it is left out (a static text); nullptr when packed
  // Why reading or packing the file failed (PackFile's status, with the system's error), when that
  // left it out; success otherwise, also when the file was left out for a reason that is no
  // failure of the system (a name too long, or one a screening packer refuses).
  respack::Status failure;
  PackedFile packed;  // the packed bytes when not left out
};

// Reads the file at `path` whole through `files` and compresses it with one zlib `compress` call
// at the default level, or with `compressor` when one is given (see PackFile). A path that cannot
// be an entry name is not even read. Shares no state with anything but `compressor` (and `files`,
// whose Fault must then be safe from several threads), so builds may run it for several files at
// once on threads of their own, each with a compressor of its own.
BuildEntry PackBuildEntry(const std::string& path, CEntryCompressor* compressor = nullptr,
                          platform::FileSystem& files = platform::DefaultFileSystem());

// Appends a packed entry to `writer` under its name and tells `observer` (may be null) that it was
// packed; an entry left out, or whose bytes cannot be written, is only reported: through
// SkippedFile with its failure, or with the writer's status when the bytes cannot be written;
// through Skipped with its reason when it failed nothing (a name too long, a screening), or with
// kPackageLimitReason when the package would pass 2 GiB with it.
// Packing a file with PackBuildEntry and handing it here is exactly what PackPkgFile_Tool does.
void AppendBuildEntry(const BuildEntry& entry, CPackageWriter& writer, CBuildObserver* observer);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_BUILD_ENTRY_H_
