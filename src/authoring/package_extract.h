// Extracting entries of a package into a folder: each entry's name judged as a path below the
// folder, its folders made without following any link, and its file written whole through a
// file replacement, on several threads when asked, with the result one thread would leave.
#ifndef RESPACK_AUTHORING_PACKAGE_EXTRACT_H_
#define RESPACK_AUTHORING_PACKAGE_EXTRACT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "package/entry_path.h"
#include "package/mapped_package.h"
#include "package/package_format.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// Where an extraction failed.
enum class ExtractStep {
  kMakeDestination,  // making or opening the destination folder
  kMakeFolder,       // making or opening a folder of an entry
  kWriteFile,        // writing an entry's file
  kFlush,            // flushing the files written to the disk
};

// What ExtractEntries tells of each entry: exactly one call per entry, in the order of the
// entries given. The calls never overlap, but with several threads they may come from any of them
// (the caller's included).
class CExtractObserver {
 public:
  virtual ~CExtractObserver() = default;
  // The entry's file was written at `path`.
  virtual void Written(const DirectoryEntry& entry, const std::string& path) = 0;
  // Something was already at `path` (a link included, whatever it leads to), and keepOld left it.
  virtual void Kept(const DirectoryEntry& entry, const std::string& path) = 0;
  // The entry's name is not a safe path below the destination (EntryNameToParts): `verdict` says
  // which rule it breaks. Nothing was written for it.
  virtual void Refused(const DirectoryEntry& entry, const NameVerdict& verdict) = 0;
  // A symbolic link (or reparse point) stands at `folder`, where a folder of the entry goes:
  // nothing was written through it.
  virtual void ThroughLink(const DirectoryEntry& entry, const std::string& folder) = 0;
  // The entry cannot be read from the package: `status` is ReadEntryContent's (kDamaged, or
  // kNoMemory). Nothing was written for it.
  virtual void Unreadable(const DirectoryEntry& entry, const Status& status) = 0;
  // Making the folder `path` of the entry (kMakeFolder), or writing its file at `path`
  // (kWriteFile), failed with `status`. No file of the entry was left behind.
  virtual void Failed(const DirectoryEntry& entry, ExtractStep step, const std::string& path,
                      const Status& status) = 0;
};

struct ExtractOptions {
  // The folder the entries go below, made with every folder above it where missing. Not empty; a
  // trailing separator is needed only for a root.
  std::string destination;
  // Leave alone anything already at an entry's path, and write nothing there.
  bool keepOld = false;
  // Threads that inflate and write entries (at least one; no more are used than there are
  // entries).
  unsigned threads = 1;
};

struct ExtractResult {
  size_t written = 0;  // Written
  size_t kept = 0;     // Kept
  size_t refused = 0;  // Refused and ThroughLink
  size_t failed = 0;   // Unreadable and Failed, and a failed flush
  // Where the extraction stopped, when it answers a failure.
  ExtractStep failedStep = ExtractStep::kMakeDestination;
};

// Extracts `entries` (records of `reader`'s package) below `options.destination`, in their order
// as one thread would: an entry whose name or path comes again replaces the file of the earlier
// one. Each entry's file is written through a file replacement: it appears whole or not at all, a
// link in its place is replaced (never written through), and a file already there keeps its old
// content until the new one is complete. One flush to the disk follows, when anything was written.
// What becomes of each entry goes to `observer`, and is counted in `*result`; an entry that cannot
// be written does not stop the others. Fails (kMakeDestination in `result->failedStep`, nothing
// extracted and nothing told) when the destination cannot be made or opened, and with the flush's
// status (kFlush) when the files written cannot be flushed to the disk.
Status ExtractEntries(const CMappedPackage& reader, const std::vector<DirectoryEntry>& entries,
                      const ExtractOptions& options, CExtractObserver& observer,
                      ExtractResult* result);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_EXTRACT_H_
