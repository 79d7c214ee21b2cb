// Replacing a file whole: the one way respack changes a file that already holds something a reader
// may want (a saved image set, a package, an extracted file).
//
// The new content goes to a temporary file beside the target, is flushed to the disk, takes the
// target's permissions and owner, and is then moved over the target in one step; the folder is
// flushed after the move. Whatever happens before the move (a full disk, a size limit, a kill, a
// failed step), the target keeps its old content; a reader that opened the target before the move
// keeps reading the old content whole, one that opens it after reads the new content whole.
//
// The rules every replacement follows:
// - Writers take turns. A replacement of an existing file holds the file's writer lock from Begin
//   until it is committed or abandoned; a second replacement of the same file, in this process or
//   another, waits for it (or fails with kBusy when asked not to wait). Someone who reads a file,
//   changes it and writes it back under that lock can therefore never lose another writer's
//   change. Replacements that create a file take no lock (no one read what they replace): the
//   last to move its file into place wins, and the file is always one writer's whole content.
// - A symbolic link at the target path is followed (every link on the way, as an open would) and
//   the file it leads to is replaced; the link stays. BeginIn, which extract uses, is the
//   exception: it follows no link at all.
// - A file with several hard links is replaced under the name given; its other names keep the old
//   content. No copy is ever written into a file in place for their sake: that is the only way a
//   full disk or a kill could destroy the old content.
// - The temporary file is created exclusively, readable and writable by its owner alone, with a
//   recognisable name (".~respack-" 8 hex digits ".tmp"). Its writer holds a lock on it while it
//   lives; every Begin removes the temporaries in the target's folder whose writer is gone (left
//   by a killed process) and never one whose writer still runs.
// - Mapped files are not replaced: a target that a program holds mapped (a mounted package) or
//   open for writing through the platform layer's share rules is refused (kCannotOpen, EBUSY), at
//   Begin and again just before the move.
// - A target that the caller may not open for writing is refused as an ordinary open for writing
//   would refuse it (kCannotOpen with the system's error), and so are folders, FIFOs, sockets and
//   devices: nothing is changed.
// - Writing in place is left only as a last resort the caller must allow (AllowInPlace): when no
//   temporary file can be created beside the target (a folder the caller may not write) but the
//   target itself is writable. The new content is then collected in memory, the room for it is
//   reserved before the first byte of the old content changes, and only then is it written; a
//   kill during that write can still leave a mixture, which is why the caller has to ask for it.
//
// Every step asks the FileSystem first (FileSystem::Fault), so a test can fail any of them: the
// temporary's open (kOpen), its writes, flushes and syncs, the attributes (kAttributes), the move
// (kRename) and the folder's flush (kSync).
#ifndef RESPACK_PLATFORM_FILE_REPLACEMENT_H_
#define RESPACK_PLATFORM_FILE_REPLACEMENT_H_

#include <memory>
#include <string>

#include "platform/file.h"
#include "util/status.h"

namespace respack {

namespace platform {

class Folder;

// True for the file name (no folder part) of a replacement's temporary file.
bool IsTemporaryFileName(const char* name);

class FileReplacement {
 public:
  struct Options {
    // Wait for another replacement of the same file to end (true), or fail with kBusy (false).
    bool wait = true;
    // Allow the in-place last resort described above.
    bool allowInPlace = false;
    // Flush the content and the folder to the disk at Commit. A caller that replaces many files
    // and flushes them all once at its end (extract, with SyncFileSystem) turns this off.
    bool syncToDisk = true;
    // Look for stale temporaries in the target's folder at Begin. A caller that writes many
    // files into one folder (extract) turns this off: each look reads the whole folder.
    bool removeStaleTemporaries = true;
  };

  // Does its file I/O through `system`, which must outlive the object.
  explicit FileReplacement(FileSystem& system = DefaultFileSystem());
  // Abandons a replacement that was not committed: the temporary file goes, the target is as it
  // was, the writer lock is released.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Begins replacing the file at `path`, or creating it when nothing is there. Takes the writer
  // lock, removes stale temporaries beside the target and creates the temporary file. Failures,
  // with nothing changed: kInvalidArgument (null or empty path), kBusy (another replacement holds
  // the file and `wait` is false), kCannotOpen (the target cannot be opened for writing, is no
  // regular file, is mapped; its folder is missing), kNoTemporaryName (no temporary can be made
  // beside the target and the in-place resort is not allowed or not possible), kNameTooLong.
  Status Begin(const char* path, const Options& options);
  Status Begin(const char* path) { return Begin(path, Options()); }
  // As Begin, for the file `name` (one path component) in an open folder, following no link: a
  // symbolic link at `name` is replaced by the new file itself, never followed, and the folder is
  // the one that was opened even if its path has been changed since.
  Status BeginIn(const Folder& folder, const char* name, const Options& options);

  // Whether Begin found a file at the target (the content then replaces it).
  bool TargetExisted() const;
  // The file the content replaces, links resolved.
  const std::string& TargetPath() const;
  // The temporary file, open for reading and writing and empty, for the new content. Valid
  // between a successful Begin and Commit; the caller must not close it.
  File& Content();
  // Copies the target's old content into the temporary file, for callers that start from it (an
  // edit): the copy is made under the writer lock, so no other writer's change can slip in between
  // it and the move. Shares the blocks where the file system can (a reflink). kCopyFailed with the
  // system's error (a full disk); kInvalidArgument when there is no target or no temporary file.
  Status CopyTargetToContent();

  // Finishes: flushes the content to the disk, gives it the target's permissions (and owner and
  // group where the caller may set them), moves it over the target and flushes the folder. On a
  // failure before the move the target is as it was and the temporary file is gone; the status
  // names the step (kFlushFailed, kSyncFailed, kWriteFailed, kCloseFailed, kAttributesFailed,
  // kCannotOpen when the target became mapped, kRenameFailed). A failure to flush the folder after
  // the move is reported as kSyncFailed with the folder as subject; Committed() is then true.
  Status Commit();
  bool Committed() const { return committed_; }

  struct State;  // the platform's part, defined with each platform's steps
  struct StateDeleter {
    void operator()(State* state) const;
  };

 private:
  Status BeginAt(const char* path, const Folder* folder, const char* name, const Options& options);
  // Abandons the replacement: the temporary file goes (unless the file system says the process
  // stopped), every lock is released, and `status` is answered.
  Status Fail(Status status);
  // Lets go of everything after the move.
  void Release();

  FileSystem& system_;
  Options options_;
  std::unique_ptr<State, StateDeleter> state_;
  std::unique_ptr<File> content_;
  int contentDescriptor_ = -1;  // the descriptor content_ owns, for the copy of the old content
  bool inPlace_ = false;
  bool committed_ = false;
};

// An open folder, through which files and folders below it are reached without following any
// symbolic link, so that a link planted at any moment leads nowhere outside it. POSIX: a
// descriptor, with every child opened relative to it (O_NOFOLLOW). Windows: a handle that shares
// no deletion, so the folder cannot be moved, removed or replaced by a junction while it is open,
// and children are checked not to be reparse points before they are used.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;

  // Opens the folder at `path` (links on its way followed: it is the caller's own choice).
  // kCannotOpen with the system's error when it is missing or no folder.
  static Status Open(const char* path, Folder* out);
  // Opens the child folder `name` (one component), making it first when `create` is true and
  // nothing is there. kCannotOpen with ELOOP when `name` is a symbolic link (or any reparse
  // point), with ENOTDIR when it is something else than a folder.
  Status OpenChild(const char* name, bool create, Folder* out) const;
  // The folder's path as it was opened, for messages.
  const std::string& Path() const { return path_; }
  bool IsOpen() const { return handle_ != nullptr; }

  // The platform's handle, for the platform layer's own use. Each platform defines it, and the
  // deleter that closes it.
  struct Handle;
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;
  Handle* NativeHandle() const { return handle_.get(); }

 private:
  // Opens the folder (replacement::OpenFolder) and, when that succeeds, holds it under `path`.
  Status Take(const Folder* parent, std::string path, const char* name, bool create);

  // Set only to a handle that is open.
  HandlePtr handle_;
  std::string path_;
};

// Flushes everything written to the file system that holds `folder` to the disk (Linux: syncfs;
// elsewhere: the folder itself). kSyncFailed with the system's error.
Status SyncFileSystem(const Folder& folder);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_FILE_REPLACEMENT_H_
