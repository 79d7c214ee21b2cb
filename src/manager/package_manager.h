// The process-wide resource manager: mounted packages, the name index, the stream pools and the
// tree list of the package being authored.
#ifndef RESPACK_MANAGER_PACKAGE_MANAGER_H_
#define RESPACK_MANAGER_PACKAGE_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "manager/name_index.h"
#include "manager/singleton.h"
#include "platform/platform.h"
#include "util/module_directory.h"

class CMappedPackage;
class CStream;

constexpr int kPathBufferSize = platform::kMaxPath + 1;
// Streams of each kind in the pools.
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

class CPackageManager : public CSingleton<CPackageManager> {
 public:
  // Normalized entry name to location. Lookups take the normalized name from a stack buffer, so an
  // open allocates nothing for its key.
  using NameIndex = CNameIndex;

  // Mounts the packages that "package.cfg" in the host executable's folder names, then fills the
  // stream pools.
  CPackageManager();
  // As the default constructor, with the configuration read from `directory` (null: the
  // executable's folder) and `fileName` (null: "package.cfg").
  CPackageManager(const char* directory, const char* fileName);
  // Reads no configuration: mounts the one package at `packagePath` when it exists, then fills the
  // pools. A null path leaves both pools empty.
  explicit CPackageManager(const char* packagePath);
  ~CPackageManager();

  // Maps the package and indexes every entry under its normalized name; later mounts, and later
  // records of one package, take over names already indexed. Resets the tree list to one "Root"
  // record. False when the package cannot be opened, or when `path` is null or longer than
  // platform::kMaxPath; nothing changes then.
  bool MountPackage(const char* path);

  // Bit 0 of `where` asks the name index, bit 1 the disk; the index is asked first.
  bool FileExists(const char* path, unsigned char where);
  // The index key for a name or path: '/' becomes '\' and 'A'-'Z' become 'a'-'z'. A name longer
  // than platform::kMaxPath has no key: the result is empty.
  // The rule lives with the package format (package/entry_name.h); this is the same function.
  static std::string NormalizeEntryName(const char* text) { return ::NormalizeEntryName(text); }
  // The indexed location of a name or path, or null when it is not indexed.
  const EntryLocation* FindEntry(const char* path) const;
  // True when anything exists at `path` on disk (wildcards allowed). A path longer than
  // platform::kMaxPath names nothing, as with every other path the manager takes.
  static bool PathExists(const char* path);

  // Opening resources. Streams stay owned by the manager; callers give them back with Close.
  CStream* OpenFile(const char* path, int flags, bool preferPackage);
  CStream* OpenFromPackage(const char* path, int flags);
  CStream* OpenFromDisk(const char* path, int flags);
  // The first idle stream of the memory pool (true) or the disk pool (false); null when none is.
  CStream* AcquireStream(bool memory);

  // The configuration step run by the first two constructors.
  void LoadConfig(const char* directory, const char* fileName);

  // Read access for the authoring tools, tests and tools.
  TreeList& Tree() { return tree_; }
  const std::vector<PackageRecord>& Packages() const { return packages_; }
  // The name index; iterating it gives each indexed name once, as the winning record stores it, in
  // the order the name was first indexed.
  const NameIndex& Index() const { return index_; }
  const std::vector<CStream*>& DiskPool() const { return diskPool_; }
  const std::vector<CStream*>& MemoryPool() const { return memoryPool_; }
  const char* ConfigDirectory() const { return configDirectory_; }
  const char* ConfigFileName() const { return configFileName_; }

 private:
  void PrepareState();
  // Destroys the streams, unmaps and frees every reader, and empties every list and the index.
  void ReleaseAll();
  void FillPools();
  void ReleasePoolStreams();
  void ResetTreeToRoot();
  // The indexed location of a name or path, with its normalized name written into `key`
  // (kPathBufferSize bytes); null when the name is not indexed or has no key.
  const EntryLocation* FindIndexed(const char* path, char* key) const;

  TreeList tree_;
  std::vector<PackageRecord> packages_;
  NameIndex index_;
  std::vector<CStream*> diskPool_;
  std::vector<CStream*> memoryPool_;
  char configDirectory_[kPathBufferSize] = {};
  char configFileName_[kPathBufferSize] = {};
};

#endif  // RESPACK_MANAGER_PACKAGE_MANAGER_H_
