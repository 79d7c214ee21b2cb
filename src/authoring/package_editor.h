// Editing an existing package in place: add or replace one entry, delete one entry.
#ifndef RESPACK_AUTHORING_PACKAGE_EDITOR_H_
#define RESPACK_AUTHORING_PACKAGE_EDITOR_H_

#include <cstdint>
#include <vector>

#include "package/package_format.h"

class CPackageManager;

class CPackage {
 public:
  CPackage() = default;
  // Closes a package that was never saved, without writing anything more.
  ~CPackage();
  CPackage(const CPackage&) = delete;
  CPackage& operator=(const CPackage&) = delete;

  // Opens an existing package for reading and writing and loads its header and directory. False
  // (after "CPackage::Open Failed!" on the debugger output) when it cannot be opened, which
  // includes a package that is mounted, or when its header or directory is damaged.
  bool Open(const char* path);
  // The directory walk Open uses.
  bool FirstEntry(DirectoryEntry& out);
  bool NextEntry(DirectoryEntry& out);
  // Appends the packed bytes under `name`, replacing the record of an entry of exactly that name.
  // False when the write fails or the name is too long; the directory is then as it was.
  bool AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                uint32_t flags);
  // Removes every record of the name `name`, names matched as the library looks them up (letter
  // case of A-Z and '\' or '/' do not count), so that the name is gone whichever record was
  // served. Their packed bytes are cut out of the file (the later bytes move down and the file
  // shortens), except bytes that a remaining record also points at, which stay. False, changing
  // nothing, when there is no such entry; false too when a write fails.
  bool DeleteEntry(const char* name);
  // Writes the directory and the header, commits and closes. False when a write fails.
  bool Save();

  const PackageHeader& Header() const { return header_; }
  const std::vector<DirectoryEntry>& Directory() const { return directory_; }

 private:
  // Reports the failed open, closes whatever was opened and forgets the directory.
  bool FailOpen();
  // Closes the descriptor without writing anything more; true when the close succeeded.
  bool CloseDescriptor();
  // Moves every byte from `source` to the end of the file down to `destination`, 1000 bytes at a
  // time, committing each full chunk.
  bool MoveTailDown(uint32_t source, uint32_t destination);

  int descriptor_ = -1;  // -1: none (0 is a valid descriptor)
  std::vector<DirectoryEntry> directory_;
  PackageHeader header_;
  int32_t entryIndex_ = -1;
  uint32_t directoryPosition_ = 0;
};

// Packs the file at `filePath` into the package under `entryName` and adds a tree record for it:
// named `entryName`, its parent is the record of the folder holding it (the innermost record whose
// name followed by '\' or '/' begins `entryName`), or 0 when the list holds no such record. A name
// that already has a record gets no second one. False when the package cannot be opened (with
// "CPackage::Open Failed!" and then "AddPkgFile_Tool Failed" on the debugger output), when the file
// cannot be read or packed, or when a write fails; the tree list changes only on success.
bool AddPkgFile_Tool(const char* packagePath, const char* filePath, const char* entryName,
                     CPackageManager& manager);
// Deletes the entry `entryName` from the package and removes the tree record named exactly
// `entryName`, lowering every parent index above its position. False when the package cannot be
// opened (with "CPackage::Open Failed!" and then "DelPkgFile_Tool Failed!" on the debugger
// output), when it holds no entry of that name (nothing changes then), or when a write fails; the
// tree list changes only on success.
bool DelPkgFile_Tool(const char* packagePath, const char* entryName, CPackageManager& manager);

#endif  // RESPACK_AUTHORING_PACKAGE_EDITOR_H_
