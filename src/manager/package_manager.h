// The process-wide resource manager: mounted packages, the name index, the stream pools and the
// tree list of the package being authored.
//
// Threads: mounting, lookups and opens may run from any number of threads at once. Lookups and
// the publication of a mount's index share one reader-writer lock, held only for the lookup (or
// the swap); mounts are serialized among themselves by a second lock and build their index beside
// the published one; streams are lent under the pools' own lock (CStreamPools), and an open that
// finds every stream of its kind lent to other threads waits for one. Inflation and disk I/O run
// outside every lock. Readers stay open for the manager's whole life, so a location found before
// a mount stays usable after it. The tree list and the accessors marked below are for one thread
// at a time (the authoring tools, tests), not to be used while other threads call in.
#ifndef RESPACK_MANAGER_PACKAGE_MANAGER_H_
#define RESPACK_MANAGER_PACKAGE_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "manager/module_directory.h"
#include "manager/name_index.h"
#include "manager/stream_pools.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "util/status.h"

namespace respack {

class CMappedPackage;
class CStream;

constexpr int kPathBufferSize = platform::kMaxPath + 1;
// Streams of each kind in the pools: that many loads of each kind run at once; more wait for one
// (CStreamPools). Each idle memory stream may keep a block of up to kMaxKeptBlockSize.
constexpr int kStreamPoolSize = 10;

// One mounted package: the path exactly as passed to the mount, and its reader.
struct PackageRecord {
  char path[kPathBufferSize];
  CMappedPackage* reader;
};

// One folder or file of the package being authored. `parentIndex` is the position in the tree list
// of the record of the folder holding it (-1 for a root made by the builder, 0 under a mount's
// root).
struct TreeRecord {
  char name[kPathBufferSize];
  int32_t parentIndex;
};

// The tree list with its count and the position at which the delete tool starts its name search.
struct TreeList {
  std::vector<TreeRecord> records;
  int32_t count = 0;
  int32_t baseIndex = 0;
};

class CPackageManager {
 public:
  // Normalized entry name to location. Lookups take the normalized name from a stack buffer, so an
  // open allocates nothing for its key.
  using NameIndex = CNameIndex;

  // Every constructor builds the whole manager and, as its last step, publishes it as the process's
  // manager (Instance); a construction that fails (throws) publishes nothing and leaves whatever
  // was published before as it was. Code run during construction uses the manager under
  // construction directly, never Instance.
  //
  // Every file the manager reaches goes through its file system `files` (the process's unless
  // another is given), which must outlive the manager: the configuration file's read, the search
  // that asks whether a path exists, each mount that MountPackage(path) makes (the configuration's
  // too) with every later read of the packages it opens, and the disk streams' opens, reads and
  // seeks.
  //
  // Mounts the packages that "package.cfg" in the host executable's folder names, then fills the
  // stream pools.
  CPackageManager();
  // As the default constructor, with the configuration read from `directory` (null: the
  // executable's folder) and `fileName` (null: "package.cfg"). Only the words read before a failed
  // read of the configuration count (none when it cannot be opened); a package it names that is
  // not found or cannot be mounted is passed over, whatever the reason.
  CPackageManager(const char* directory, const char* fileName,
                  platform::FileSystem& files = platform::DefaultFileSystem());
  // Reads no configuration: mounts the one package at `packagePath` when it exists, then fills the
  // pools. A null path leaves both pools empty.
  explicit CPackageManager(const char* packagePath,
                           platform::FileSystem& files = platform::DefaultFileSystem());
  // The same, with the mount's status in `mounted` (kCannotOpen with ENOENT when nothing exists at
  // the path), so that a caller can say why a package is missing without looking at the file
  // again.
  CPackageManager(const char* packagePath, respack::Status& mounted,
                  platform::FileSystem& files = platform::DefaultFileSystem());
  // Withdraws the manager from Instance (when it is the one published) before releasing anything.
  ~CPackageManager();
  CPackageManager(const CPackageManager&) = delete;
  CPackageManager& operator=(const CPackageManager&) = delete;

  // The process's manager: the one whose construction finished last, until it is destroyed; null
  // while there is none. Never a manager still under construction. Safe from any thread.
  static CPackageManager* Instance() { return published_.load(std::memory_order_acquire); }
  // Instance, or, when there is none, a new manager made with the default constructor. Safe from
  // any number of threads: one of them constructs the manager while the others wait for it, and
  // all get the same one. Null when the construction fails (an exception); the next call tries
  // again.
  static CPackageManager* InstanceOrCreate();

  // Opens the package and indexes every entry under its normalized name; later mounts, and later
  // records of one package, take over names already indexed. A file that is already mounted (the
  // same file, by whatever path: platform::FileIdentity) is not opened again: the mount reads its
  // directory again through the reader it has and indexes its names anew, so that they take over
  // as for any mount, and lists the path with that reader. Such a file is read as it was when it
  // was first mounted (its header and size). Resets the tree list to one "Root"
  // record. Fails, changing nothing, when `path` is null (kInvalidArgument) or longer than
  // platform::kMaxPath (kNameTooLong), or with the reader's status when the package cannot be
  // opened; the mount judges nothing else: it indexes every record that lies inside the file
  // (PackageCheck::recordsInside), whatever the rest of the package holds. Safe while other threads
  // look names up and open streams: the new index is built beside the published one and replaces it
  // at once, so a lookup sees every name of the package or none. Mounts from several threads run
  // one after another. A newly opened file is opened, mapped and read through `files`, for this
  // mount and every load from it (which must outlive the manager); a read of its directory that
  // fails fails the mount with the read's status, changing nothing.
  respack::Status MountPackage(const char* path, platform::FileSystem& files);
  // The same through the manager's own file system (the constructor's `files`).
  respack::Status MountPackage(const char* path) { return MountPackage(path, files_); }

  // Bit 0 of `where` asks the name index, bit 1 the disk; the index is asked first.
  bool FileExists(const char* path, unsigned char where);
  // The index key for a name or path: '/' becomes '\' and 'A'-'Z' become 'a'-'z'. A name longer
  // than platform::kMaxPath has no key: the result is empty.
  // The rule lives with the package format (package/entry_name.h); this is the same function.
  static std::string NormalizeEntryName(const char* text) {
    return respack::NormalizeEntryName(text);
  }
  // The indexed location of a name or path, or null when it is not indexed. The pointer is valid
  // until the next mount: for one thread at a time (tools, tests); other code uses LookUp.
  const EntryLocation* IndexedLocation(const char* path) const;
  // Copies the indexed location of a name or path into `location`, with its normalized name into
  // `key` (kPathBufferSize bytes); false when the name is not indexed or has no key. Safe from any
  // thread, also while a mount runs.
  bool LookUp(const char* path, char* key, EntryLocation* location) const;
  // True when anything exists at `path` on disk (wildcards allowed): a folder search through the
  // manager's file system finds it. A search that fails counts as finding nothing. A path longer
  // than platform::kMaxPath names nothing, as with every other path the manager takes.
  bool PathExists(const char* path) const;

  // Opening resources. Streams stay owned by the manager; callers give them back with Close. Safe
  // from any number of threads: each stream is lent to one caller at a time, and at most
  // kStreamPoolSize of each kind are lent at once. An open that finds every stream of its kind
  // lent to other threads, on a thread that holds no stream itself, waits until one is given back
  // and goes on with it, on the same side; an open on a thread that holds streams finds none and
  // fails (OpenFile then tries the other side), as with one thread (CStreamPools has the rule and
  // why no wait deadlocks). A caller must therefore not wait for another thread while it holds a
  // stream: every thread holding one closes it on its own.
  CStream* OpenFile(const char* path, int flags, bool preferPackage);
  CStream* OpenFromPackage(const char* path, int flags);
  CStream* OpenFromDisk(const char* path, int flags);
  // Lends the first stream of the memory pool (true) or the disk pool (false) that is neither lent
  // nor open, waiting for one as an open does; null when there is none. The caller opens it, and
  // gives it back with Close, or with CStream::Return when it does not open it after all.
  CStream* AcquireStream(bool memory);

  // The configuration step run by the first two constructors: the configuration file is read, and
  // the packages it names are mounted, through the manager's file system.
  void LoadConfig(const char* directory, const char* fileName);

  // Read access for the authoring tools, tests and tools; one thread at a time, with no mount
  // running.
  TreeList& Tree() { return tree_; }
  // One record per successful mount, in mount order; mounts of one file share its reader.
  const std::vector<PackageRecord>& Packages() const { return packages_; }
  // The readers of the mounted files, one per file, in the order they were first mounted.
  const std::vector<CMappedPackage*>& Readers() const { return readers_; }
  // The name index; iterating it gives each indexed name once, as the winning record stores it, in
  // the order the name was first indexed.
  const NameIndex& Index() const { return index_; }
  const std::vector<CStream*>& DiskPool() const { return pools_.Pool(false); }
  const std::vector<CStream*>& MemoryPool() const { return pools_.Pool(true); }
  // The pools' lending, safe from any thread (CStreamPools::Waiting).
  const CStreamPools& Pools() const { return pools_; }
  const char* ConfigDirectory() const { return configDirectory_; }
  const char* ConfigFileName() const { return configFileName_; }

 private:
  // The body of the constructors that mount one package and read no configuration.
  void MountOnly(const char* packagePath, respack::Status& mounted);
  void PrepareState();
  // Destroys the streams, closes and frees every reader, and empties every list and the index.
  void ReleaseAll();
  void FillPools();
  void ReleasePoolStreams();
  void ResetTreeToRoot();
  // The indexed location of a name or path, with its normalized name written into `key`
  // (kPathBufferSize bytes); null when the name is not indexed or has no key. The caller holds
  // indexMutex_ or is the only thread using the manager.
  const EntryLocation* FindIndexed(const char* path, char* key) const;
  // The reader of a mounted file with that identity, or null. Caller holds mountMutex_ or is the
  // only thread using the manager.
  CMappedPackage* MountedReader(const platform::FileIdentity& identity) const;
  // Makes this manager the one Instance returns: the last step of every constructor.
  void Publish() { published_.store(this, std::memory_order_release); }

  platform::FileSystem& files_;
  TreeList tree_;
  std::vector<PackageRecord> packages_;
  // The readers packages_ points at, each once; the manager owns them. Changed only by mounts.
  std::vector<CMappedPackage*> readers_;
  NameIndex index_;
  CStreamPools pools_;
  char configDirectory_[kPathBufferSize] = {};
  char configFileName_[kPathBufferSize] = {};
  // Held by a mount from start to end, so that each mount builds on the index the one before it
  // published. Lookups never take it.
  std::mutex mountMutex_;
  // Guards index_ and packages_ against a mount publishing while they are read: lookups hold it
  // shared, a mount exclusively and only while it swaps its new index in.
  mutable std::shared_mutex indexMutex_;
  // The published manager (Instance). Stored only by a constructor's last step and cleared only by
  // the destructor of the manager it holds; InstanceOrCreate makes creators take turns.
  static std::atomic<CPackageManager*> published_;
};

}  // namespace respack

#endif  // RESPACK_MANAGER_PACKAGE_MANAGER_H_
