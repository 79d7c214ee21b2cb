// One file of a build, split into the two steps every build takes: packing its bytes, which touches
// nothing but the file and its own buffers, and appending them to the package in walk order.
#ifndef RESPACK_AUTHORING_BUILD_ENTRY_H_
#define RESPACK_AUTHORING_BUILD_ENTRY_H_

#include <string>

#include "authoring/package_builder.h"
#include "authoring/packed_file.h"

class CPackageWriter;

namespace authoring {

// A file of a build, packed or left out.
struct BuildEntry {
  std::string name;                     // the file's path as the walk spelled it: the entry's name
  const char* leftOutReason = nullptr;  // why it is left out (a static text); nullptr when packed
  PackedFile packed;                    // the packed bytes when not left out
};

// Reads the file at `path` whole and compresses it with one zlib `compress` call at the default
// level, or with `compressor` when one is given (see PackFile). A path that cannot be an entry
// name is not even read. Shares no state with anything but `compressor`, so builds may run it for
// several files at once on threads of their own, each with a compressor of its own.
BuildEntry PackBuildEntry(const std::string& path, CEntryCompressor* compressor = nullptr);

// Appends a packed entry to `writer` under its name and tells `observer` (may be null) that it was
// packed; an entry left out, or whose bytes cannot be written, is only reported. Packing a file
// with PackBuildEntry and handing it here is exactly what PackPkgFile_Tool does.
void AppendBuildEntry(const BuildEntry& entry, CPackageWriter& writer, CBuildObserver* observer);

}  // namespace authoring

#endif  // RESPACK_AUTHORING_BUILD_ENTRY_H_
