// An edit of an existing package as one transaction: any number of adds, replacements, deletions
// and a compaction, then one commit that replaces the package whole, or nothing.
//
// The session takes the package's writer lock when it opens and holds it until it commits or is
// abandoned (platform/file_replacement.h): a second session of the same package, in this process
// or another, waits for it (or fails with kBusy), so no edit is ever lost to another. The edits are
// made on a copy beside the package (shared blocks where the file system can), which replaces the
// package only once it is checked and on the disk; a failure, a full disk, a size limit or a kill
// at any point leaves the package byte for byte as it was. A package a program has mounted is
// refused, at the start and again at the commit.
#ifndef RESPACK_AUTHORING_PACKAGE_EDIT_SESSION_H_
#define RESPACK_AUTHORING_PACKAGE_EDIT_SESSION_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "authoring/package_editor.h"
#include "authoring/packed_file.h"
#include "package/entry_inflater.h"
#include "package/package_format.h"
#include "platform/file.h"
#include "platform/file_replacement.h"
#include "util/status.h"

namespace respack {

namespace authoring {

struct EditOptions {
  // Wait while another edit holds the package (true), or fail at once with kBusy (false).
  bool wait = true;
  // 0: entries are packed with zlib's `compress` at its default level, as every package writer
  // packs them; 1 to 12: with libdeflate at that level (ordinary zlib streams either way).
  int level = 0;
  // Start the new package empty instead of from a copy of the package: a rebuild, which puts in
  // every entry it keeps, in the order it chooses, either packed anew or copied from the package
  // as it was (AddOriginal). The package is read in place, not copied.
  bool startEmpty = false;
  // Threads that inflate entries to check them (at least one: the calling thread). The library
  // starts threads only when this asks for more than one.
  unsigned threads = 1;
  // An edit of a copy opens a package whose directory holds together though some entries' packed
  // bytes lie outside the data region (those entries are damaged, not the directory), so that it
  // may replace them; its commit refuses to carry such a record. Off, the open refuses the package
  // (kDamaged, kPackedBytesOutsideData), as the _Tool functions do. A rebuild always reads such a
  // package and judges each entry it copies.
  bool entriesMayBeDamaged = false;
};

// What one thread reuses from one InflateOriginal or OriginalHolds call to the next, so that the
// comparison of thousands of files allocates nothing per file: the inflater and its buffers.
struct InflateScratch {
  CEntryInflater inflater;
  std::vector<unsigned char> packed;
  std::vector<unsigned char> content;  // the entry's content after InflateOriginal
};

class CPackageEditSession {
 public:
  // Does all its file I/O through `system`, which must outlive the object.
  explicit CPackageEditSession(platform::FileSystem& system = platform::DefaultFileSystem());
  // Abandons edits that were not committed: the package stays as it was, the copy goes.
  ~CPackageEditSession();
  CPackageEditSession(const CPackageEditSession&) = delete;
  CPackageEditSession& operator=(const CPackageEditSession&) = delete;

  // Opens the package at `path` (a link is followed to the package it leads to) for editing and
  // loads its directory. A failure also says "CPackage::Open Failed!" on the debugger output, as
  // every failed open of a package for editing does. Failures, with nothing changed:
  // kInvalidArgument (null path, or a level out of range), kBusy (another edit holds it and `wait`
  // is false), kCannotOpen (missing, not writable, no regular file, mounted by a program: EBUSY),
  // kNoTemporaryName (no copy can be made beside it), kCopyFailed (the copy could not be made: a
  // full disk), kNotAPackage, kDamaged (the package check finds a fault: an edit needs every record
  // sound), or the failed read.
  // A session that does not start empty also refuses a package with whole records after the ones
  // its header counts (kDamaged with kUncountedRecords about the package), which its directory
  // would drop; what it carries into the new package is judged at the commit. A session that
  // starts empty judges only what it copies (AuditOriginal, InflateOriginal, OriginalHolds).
  Status Open(const char* path, const EditOptions& options = EditOptions());

  // What the package check found when Open read the package: the numbers behind its kDamaged or
  // kNotAPackage answer (all zero when the package could not be read).
  const PackageCheck& OpenCheck() const { return openCheck_; }
  // The package's path as given, and the file the edit replaces (links resolved).
  const std::string& PackagePath() const { return path_; }
  const std::string& TargetPath() const { return replacement_.TargetPath(); }
  // The directory and header as edited so far.
  const std::vector<DirectoryEntry>& Directory() const { return package_.Directory(); }
  const PackageHeader& Header() const { return package_.Header(); }

  // Packs the file at `filePath` and adds it under `name`, or replaces the entry a host is served
  // under that name (letter case and separator aside), which keeps its stored name and its place.
  // `*storedName` is the name the entry has in the package, `*replaced` whether one was replaced.
  // kNameTooLong, the file's failure (kCannotOpen, kReadFailed, kTooLarge, kNoMemory,
  // kCompressFailed with the file's path), kTooLarge when the package would pass 2 GiB, or the
  // failed write; the package stays as it was either way.
  Status AddFile(const char* name, const char* filePath, std::string* storedName, bool* replaced);
  // Adds packed bytes under exactly `name` (letter case counts), replacing the record of that exact
  // name: the editor's own AddEntry, for callers that packed the file themselves.
  Status AddPacked(const char* name, const PackedFile& packed);
  // Deletes every record that serves `name` (matched as hosts look names up), with its packed
  // bytes. kNotFound when none does.
  Status Delete(const char* name);
  // The package's directory as it was when the session opened, whatever was edited since.
  const std::vector<DirectoryEntry>& OriginalDirectory() const { return original_; }
  // Inflates the entry at `position` of OriginalDirectory() into `scratch.content` (resized to its
  // size).
  // Only in a session opened with startEmpty. kDamaged about the entry, with the detail, when it
  // does not inflate to its recorded size; kNoMemory when memory ran short; kInvalidArgument for a
  // position out of range; otherwise the failed read. Safe to call from several threads at once:
  // the reads of the package take turns, each call inflates on its own.
  Status InflateOriginal(size_t position, InflateScratch& scratch);
  // Whether the entry at `position` of OriginalDirectory() holds exactly the `size` bytes at
  // `content`, compared byte for byte after inflating it in `scratch`: the only proof that a
  // file did not change (a size and a checksum can match for different bytes). A damaged entry
  // holds nothing (`*holds` false, success): its file is packed anew. Fails only when the package
  // cannot be read or memory ran short. Safe from several threads, as InflateOriginal.
  Status OriginalHolds(size_t position, const unsigned char* content, uint32_t size,
                       InflateScratch& scratch, bool* holds);
  // True when the package's packed bytes lie back to back in directory order from the header to
  // the directory, and nothing follows the directory: as create lays a package out. Only in a
  // session opened with startEmpty.
  bool OriginalInOrder() const;
  // Judges the entries at `carried` of OriginalDirectory(), which a rebuild is to copy as they are,
  // as the commit of an edit judges what it carries: the rules of AuditDirectory among them
  // (kDamaged about the record, with the detail), no records after the ones the header counts
  // (kUncountedRecords about the package), and each inflates to its recorded size (kDamaged about
  // the entry with the inflater's detail; kNoMemory when memory ran short). Only in a session
  // opened with startEmpty; kInvalidArgument for a position out of range.
  Status AuditOriginal(const std::vector<size_t>& carried);
  // Copies the packed bytes of the entry at `position` of OriginalDirectory() to the new package,
  // under its name and with its words, as they are: nothing is compressed again. Replaces the
  // record of exactly that name. Only in a session opened with startEmpty. The commit does not
  // inflate these entries again: their bytes are the package's own, copied under its writer lock.
  Status AddOriginal(size_t position);
  // AddOriginal for each of `positions`, in that order. Entries whose packed bytes follow one
  // another in the package are read and written together, a few MiB at a time.
  Status AddOriginals(const std::vector<size_t>& positions);
  // AuditOriginal and AddOriginals together, for a rebuild that carries entries it has not
  // compared: the directory's rules first; then the packed bytes copied by the system from file to
  // file, a run at a time, and each entry judged where it landed, read back from the new package
  // and inflated on the session's threads (reading the old package instead and writing what was
  // read costs a copy more through the program). Answers as AuditOriginal for what it finds (the
  // first damaged entry in directory order, named as in the old package), or the failed copy; the
  // new package then holds part of the entries, and the session is to be abandoned.
  Status CarryOriginals(const std::vector<size_t>& positions);

  // Takes out the bytes no entry uses (see CPackage::Compact), and those after the directory.
  Status Compact();
  // The bytes of the package no entry uses now: in the data region, and after the directory.
  uint64_t UnusedBytes() const {
    return package_.UnusedDataBytes() + (trailingCut_ ? 0 : package_.TrailingBytes());
  }
  // Judges the package as edited so far as the commit judges it: the rules of AuditDirectory
  // (kDamaged about the record, with the detail), then every entry inflated on the session's
  // threads: kDamaged naming
  // the first entry (in directory order) that does not inflate to its recorded size, with the
  // detail that says why (see CheckEntryBytes and CEntryInflater::Inflate); kNoMemory naming it
  // when memory for the inflater ran short.
  Status VerifyAll();
  // The package's size on the disk if committed now.
  uint64_t SizeNow() const;
  // The bytes after the package's directory that the commit will cut (0 once Compact took them
  // out, as it is then counted): SizeNow() plus these is the package's size before the edit, when
  // nothing was added yet.
  uint64_t TrailingBytes() const { return trailingCut_ ? 0 : package_.TrailingBytes(); }

  // Writes the directory and header, checks the new package, and replaces the package with it. The
  // check: no two names a host cannot tell apart, no shared packed bytes, no empty name or one
  // holding a zero byte (AuditDirectory: kDamaged about the record, with the detail); the
  // directory reads whole; and every entry inflates to its recorded size (kDamaged about the
  // entry, with the inflater's detail): in an edit of a copy every entry, since each was either
  // written or carried; in a rebuild those it packed and those whose bytes moved. Otherwise the
  // failing step of the replacement. kSyncFailed naming the folder means the new package is in
  // place but the move may not survive a power cut (Committed() is true then).
  Status Commit();
  bool Committed() const { return replacement_.Committed(); }
  // Whether the session is open (Open succeeded, and neither a commit nor a failure that abandons
  // the edit ended it), and whether it was opened as a rebuild (EditOptions::startEmpty): an
  // operation that needs the one kind refuses the other.
  bool IsOpen() const { return open_; }
  bool StartedEmpty() const { return open_ && options_.startEmpty; }

 private:
  // Abandons the edit and answers `status`.
  Status Fail(Status status);
  // `status` about the package as the caller named it, where it names the copy or the file the
  // package's links lead to.
  Status AboutPackage(Status status) const;
  // kDamaged (kPackedBytesOutsideData, about the package) when the directory still holds a record,
  // unchanged, whose packed bytes lay outside the data region when the copy was opened.
  Status OutsideRecordCarried() const;
  // Inflates the entries at `positions` of the directory from the copy, a batch of their packed
  // bytes at a time, each batch on options_.threads threads.
  Status VerifyEntries(const std::vector<size_t>& positions);
  // The same for the entries at `positions` of `directory`, read from `file`, whose entries' bytes
  // must lie before `dataEnd` (see CheckEntryBytes).
  Status VerifyEntriesIn(platform::File& file, const std::vector<DirectoryEntry>& directory,
                         const std::vector<size_t>& positions, uint32_t dataEnd);

  // The rules of AuditDirectory over the records at `carried` of OriginalDirectory(), and no
  // records after the ones the header counts (see AuditOriginal); kInvalidArgument for a position
  // out of range or a session that does not start empty.
  Status AuditCarriedRecords(const std::vector<size_t>& carried);
  // `status` of a judgement of the original package (AuditOriginal, CarryOriginals): a damage
  // that names nothing names the package.
  Status AboutOriginal(Status status) const;
  // Copies the entries at `positions` of OriginalDirectory() to the new package (see AddOriginals).
  Status CopyOriginals(const std::vector<size_t>& positions);
  // Inflates the entries at order[at] to order[end - 1] of `directory`, whose packed bytes lie at
  // `packed` + starts[k - at], on the session's threads, each writing its answer in
  // verdicts[k - at]; an entry whose verdict is already a failure is passed over.
  void InflateInMemory(const std::vector<DirectoryEntry>& directory,
                       const std::vector<size_t>& order, size_t at, size_t end,
                       const unsigned char* packed, const std::vector<uint64_t>& starts,
                       std::vector<Status>& verdicts);

  // The packed bytes of the original entry at `position`: checked to lie inside its data region,
  // and read from the package; kDamaged when they lie outside.
  Status ReadOriginal(size_t position, uint32_t offset, uint32_t length, unsigned char* out);

  platform::FileSystem& system_;
  platform::FileReplacement replacement_;
  CPackage package_;
  // The directory at the open, and for a session that starts empty the package itself, open for
  // reading, with its header.
  std::vector<DirectoryEntry> original_;
  std::unique_ptr<platform::File> originalFile_;
  PackageHeader originalHeader_;
  PackageCheck openCheck_;
  // In an edit of a copy: the records whose packed bytes lay outside the data region at the open.
  std::vector<DirectoryEntry> outsideRecords_;
  // What follows the package's directory (AuditBytesAfterDirectory), and how many bytes.
  Status originalAfterDirectory_;
  uint32_t originalTrailing_ = 0;  // bytes after the package's directory
  // One inflater and content buffer per thread that checks entries, kept from batch to batch.
  std::vector<CEntryInflater> inflaters_;
  std::vector<std::vector<unsigned char>> contents_;
  std::mutex originalMutex_;  // reads of originalFile_ take turns
  bool trailingCut_ = false;  // Compact took out the bytes after the directory
  EditOptions options_;
  std::string path_;
  bool open_ = false;
  // Names (as stored) of entries whose bytes were written or moved since the open.
  std::vector<std::string> changed_;
  bool allMoved_ = false;  // a delete or a compaction moved bytes: every entry is checked
};

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_EDIT_SESSION_H_
