// Editing an existing package in place: add or replace one entry, delete one entry.
#ifndef RESPACK_AUTHORING_PACKAGE_EDITOR_H_
#define RESPACK_AUTHORING_PACKAGE_EDITOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "package/package_check.h"
#include "package/package_format.h"
#include "platform/file.h"
#include "util/status.h"

namespace respack {

// An existing package opened for editing in place. Every failure answers a respack::Status that
// names the file and the operation that failed, with the system's error number where the system
// reported one.
//
// Editing is in place, so a package is only promised intact after a failure up to the moment its
// old directory is first overwritten:
// - AddEntry takes the room for the whole result first and writes the new packed bytes over the
//   old directory; a failure up to and including that write leaves the old directory to be put
//   back by Save (AddPkgFile_Tool does so), and the package is then byte for byte as it was.
//   A failure of Save's directory or header write after that leaves the package damaged.
// - DeleteEntry moves the tail of the file (the old directory included) down in place; a failure
//   during the move, the cut or the save leaves every byte before the first removed byte, the
//   header included, as it was, and the rest of the package damaged.
// - A failure of the flush, sync or close after the last byte was written reports failure with
//   the new content in the file, not promised on the disk.
class CPackage {
 public:
  // Does all its file I/O through `system`, which must outlive the object.
  explicit CPackage(platform::FileSystem& system = platform::DefaultFileSystem())
      : system_(system) {}
  // Closes a package that was never saved, without writing anything more.
  ~CPackage();
  CPackage(const CPackage&) = delete;
  CPackage& operator=(const CPackage&) = delete;

  // Opens an existing package for reading and writing and loads its header and directory, judged
  // by the package format's check (package/package_check.h): an edit needs every record, so any
  // fault it finds refuses the package. On failure "CPackage::Open Failed!" goes to the debugger
  // output and the status is kCannotOpen (the open was refused twice; a mounted package is
  // refused), kInvalidArgument (null path), kReadFailed or kSeekFailed (the header or directory
  // could not be read), kNoMemory (no room to read the directory), kNotAPackage (no header, or
  // not the package tag), or kDamaged (the header or directory does not hold together, or an
  // entry's packed bytes lie outside the data region); the last two carry the package check's
  // fault as their detail.
  respack::Status Open(const char* path);
  // The same over a file its owner opened and lends (an edit session's copy of a package): the
  // package's path is the file's. Save then writes and flushes but neither syncs nor closes it.
  respack::Status Open(platform::File& file);
  // Appends the packed bytes under `name`, replacing the record of an entry of exactly that name.
  // kInvalidArgument when not open or data is missing, kNameTooLong for a name that cannot be
  // stored, kTooLarge when the result (its data, these bytes and the directory with this entry's
  // record) would pass the 2 GiB limit, decided before anything is written; kResizeFailed when the
  // room for the result cannot be taken (nothing was written then), or the failed seek or write.
  // On failure the directory in memory is as it was.
  respack::Status AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                           uint32_t flags);
  // Appends `length` packed bytes at `data` that hold several entries back to back, one write for
  // them all: `records` gives each entry's name and words, its offset counted from `data`, in the
  // order their bytes follow one another (each starting where the one before ends, the last ending
  // at `length`). New records are appended in that order; a name the directory holds already has
  // its record replaced, as AddEntry does. kInvalidArgument when the records do not tile the bytes
  // so; otherwise the answers of AddEntry, with the directory in memory as it was on failure.
  respack::Status AddEntries(const std::vector<DirectoryEntry>& records, const void* data,
                             uint32_t length);
  // AddEntries with the `length` packed bytes copied from `source` at `offset` (another package,
  // read in place), inside the system where it can (platform::File::CopyFrom).
  respack::Status AddEntriesFrom(const std::vector<DirectoryEntry>& records, platform::File& source,
                                 uint32_t offset, uint32_t length);
  // Removes every record of the name `name`, names matched as the library looks them up (letter
  // case of A-Z and '\' or '/' do not count), so that the name is gone whichever record was
  // served. Their packed bytes are cut out of the file (the later bytes move down and the file
  // shortens), except bytes that a remaining record also points at, which stay. kNotFound,
  // changing nothing, when there is no such entry; kDamaged, changing nothing, when a record of
  // the name points outside the data region; otherwise the failed file operation.
  respack::Status DeleteEntry(const char* name);
  // For a package read only to be rebuilt (an edit session that starts empty): Open then takes a
  // package whose directory holds together though some entries' packed bytes lie outside the data
  // region (kPackedBytesOutsideData); those entries are damaged, and the rebuild judges each entry
  // it copies. Call before Open.
  void SetEntriesMayBeDamaged(bool allowed) { entriesMayBeDamaged_ = allowed; }
  // Whether DeleteEntry commits each full 1000-byte chunk of the moving tail to the disk before it
  // reads the next (the default, and what DelPkgFile_Tool does). A package edited in place is
  // live: the commits keep what reached the disk in order while the tail moves. An editor working
  // on a private copy that it flushes whole before the copy replaces the package gains nothing
  // from them and turns them off: they are one disk flush per 1000 bytes moved. Save commits the
  // file either way.
  void SetCommitMovedChunks(bool commit) { commitMovedChunks_ = commit; }
  // Whether an add takes the room for the whole result before it writes (the default, and what
  // AddPkgFile_Tool does): a package edited in place must meet a full disk before its old directory
  // is overwritten. An editor working on a private copy, which it abandons on any failure, turns it
  // off: a full disk then fails the write itself, and the file system writes the bytes the fast
  // way rather than into room taken ahead (which ext4, for one, fills block by block).
  void SetReserveRoom(bool reserve) { reserveRoom_ = reserve; }
  // Takes out of the data region every byte that no record's packed bytes cover (left by replaced
  // and deleted entries): the covered runs move down in file order, so records keep their order,
  // names and packed bytes, and records that shared bytes still share them. The failed file
  // operation otherwise; the directory in memory then still describes the bytes as they were only
  // if nothing was moved, so a caller that edits a copy abandons it.
  respack::Status Compact();
  // The bytes of the data region that no record's packed bytes cover.
  uint64_t UnusedDataBytes() const;
  // Writes the directory and the header, cuts bytes left beyond the directory, flushes, commits
  // and closes. The file is closed whatever the result; the status is that of the first failure.
  respack::Status Save();

  const PackageHeader& Header() const { return header_; }
  const std::vector<DirectoryEntry>& Directory() const { return directory_; }
  // The bytes that followed the counted records when the package was opened (Save cuts them), and
  // whether they hold whole records the header does not count (see AuditBytesAfterDirectory).
  uint32_t TrailingBytes() const { return trailingBytes_; }
  // What the package check found when the package was last opened (all zero when it could not be
  // read): the numbers behind a kDamaged or kNotAPackage answer of Open.
  const PackageCheck& OpenCheck() const { return check_; }
  const respack::Status& AfterDirectory() const { return afterDirectory_; }

 private:
  // Reports the failed open, closes whatever was opened, forgets the directory and answers
  // `status`.
  respack::Status FailOpen(respack::Status status);
  // Moves every byte from `source` to the end of the file down to `destination`, 1000 bytes at a
  // time, committing each full chunk unless SetCommitMovedChunks(false) was called.
  respack::Status MoveTailDown(uint32_t source, uint32_t destination);
  respack::Status NotOpen() const;
  // Reads the header and directory through file_ and checks them.
  respack::Status LoadDirectory();
  // Makes positions_ and directoryLength_ anew from directory_.
  void IndexDirectory();
  // Takes room on the disk for a file of `finalLength` bytes (see AddEntry).
  respack::Status ReserveFor(uint64_t finalLength);
  // AddEntries with `write` putting the `length` bytes at the data end.
  template <class Write>
  respack::Status AddRun(const std::vector<DirectoryEntry>& records, uint32_t length,
                         Write&& write);
  // Records bytes just written at the data end under `name` (see RecordWrittenEntry).
  void RecordWritten(const std::string& name, uint32_t flags, uint32_t size, uint32_t packedSize);

  platform::FileSystem& system_;
  std::unique_ptr<platform::File> owned_;  // the file Open(path) opened
  platform::File* file_ = nullptr;         // the file edited, owned_ or lent; null: none
  std::string path_;
  std::vector<DirectoryEntry> directory_;
  PackageHeader header_;
  bool commitMovedChunks_ = true;
  bool reserveRoom_ = true;
  bool entriesMayBeDamaged_ = false;
  uint32_t trailingBytes_ = 0;
  respack::Status afterDirectory_;
  PackageCheck check_;
  // The file length for which disk space is known to be reserved (AddEntry); 0 for none.
  uint64_t reserved_ = 0;
  // Kept with directory_, so that an add finds its name and the directory's length without a
  // walk of the whole directory: each name's first record, and the bytes the directory takes.
  std::unordered_map<std::string, size_t> positions_;
  uint64_t directoryLength_ = 0;
};

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_EDITOR_H_
