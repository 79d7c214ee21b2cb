// Replacing a package as a whole, so that an interrupted or failed command leaves either the old
// package or the new one, never a mixture: the new package is made in a temporary file beside the
// old one, flushed to the disk, and then moved over the old one in a single step.
//
// Every copy, flush, permission change, move and removal goes through a platform::FileSystem, so
// that a test's file system can make any of them fail or stop.
#ifndef RESPACK_TOOLS_RESPACK_PACKAGE_REPLACEMENT_H_
#define RESPACK_TOOLS_RESPACK_PACKAGE_REPLACEMENT_H_

#include <string>

#include "platform/file.h"
#include "util/status.h"

namespace respack::tool {

// True for the file name (no folder part) of a temporary file made by CPackageReplacement. Such a
// file is left behind only when the tool was killed; `create` never packs one.
bool IsReplacementTemporaryName(const std::string& fileName);

class CPackageReplacement {
 public:
  // Nothing is created yet; `packagePath` is the package to be replaced (it need not exist).
  // `system` must outlive the object.
  explicit CPackageReplacement(std::string packagePath,
                               platform::FileSystem& system = platform::DefaultFileSystem());
  // Removes the temporary file unless Commit moved it into place. A removal that fails leaves it
  // behind, as a kill would; `create` never packs it.
  ~CPackageReplacement();
  CPackageReplacement(const CPackageReplacement&) = delete;
  CPackageReplacement& operator=(const CPackageReplacement&) = delete;

  // Every method answers a failure as a status whose code says which step failed, with the path it
  // concerns and the system's error number; Describe turns it into the tool's words.

  // kCannotOpen (subject: the package) when the package exists and cannot be opened for writing
  // (read-only, or mounted by a program): the replacement would be refused, so a command should
  // not begin.
  respack::Status CheckPackageWritable() const;
  // Chooses a free temporary name in the package's folder (".~respack-XXXXXXXX.tmp"), without
  // creating the file: a builder creates it. kNoTemporaryName (subject: the folder) when no name
  // is free.
  respack::Status ChooseTemporary();
  // Makes a new temporary file that is a copy of the package (for an edit), after the checks of
  // CheckPackageWritable and ChooseTemporary. kCopyFailed (subject: the temporary file) when the
  // copy cannot be made (a full disk, a size limit); nothing is left behind then.
  respack::Status CopyPackage();
  // The temporary file's path; empty before ChooseTemporary or CopyPackage.
  const std::string& TemporaryPath() const { return temporary_; }

  // Flushes the temporary file to the disk, gives it the permissions of the package it replaces
  // (when there is one), moves it over the package in one step and flushes the folder, so that the
  // move lasts too. The move is refused while the package is mounted by a program (the platform's
  // share rules). On failure before the move the package is as it was and the temporary file is
  // removed: kCannotOpen or kSyncFailed (subject: the temporary file) when it cannot be flushed,
  // kAttributesFailed when it cannot take the permissions, kCannotOpen (subject: the package) when
  // the package cannot be written, kRenameFailed when the move is refused. kSyncFailed with the
  // folder as subject when the new package is in place but its folder could not be flushed: then
  // the move may not survive a power cut.
  respack::Status Commit();

  // True once Commit moved the new package into place (even when flushing the folder failed).
  bool Committed() const { return committed_; }

  // A failure of this object's methods in the tool's words, to be reported against the package's
  // path: a reason about the package itself does not repeat its path.
  std::string Describe(const respack::Status& failure) const;

 private:
  std::string package_;
  std::string temporary_;
  platform::FileSystem& system_;
  bool committed_ = false;
};

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_PACKAGE_REPLACEMENT_H_
