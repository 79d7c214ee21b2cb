// Replacing a package as a whole, so that an interrupted or failed command leaves either the old
// package or the new one, never a mixture: the new package is made in a temporary file beside the
// old one, flushed to the disk, and then moved over the old one in a single step.
#ifndef RESPACK_TOOLS_RESPACK_PACKAGE_REPLACEMENT_H_
#define RESPACK_TOOLS_RESPACK_PACKAGE_REPLACEMENT_H_

#include <string>

namespace respack::tool {

// True for the file name (no folder part) of a temporary file made by CPackageReplacement. Such a
// file is left behind only when the tool was killed; `create` never packs one.
bool IsReplacementTemporaryName(const std::string& fileName);

class CPackageReplacement {
 public:
  // Nothing is created yet; `packagePath` is the package to be replaced (it need not exist).
  explicit CPackageReplacement(std::string packagePath);
  // Removes the temporary file unless Commit moved it into place.
  ~CPackageReplacement();
  CPackageReplacement(const CPackageReplacement&) = delete;
  CPackageReplacement& operator=(const CPackageReplacement&) = delete;

  // False, with `reason`, when the package exists and cannot be opened for writing (read-only, or
  // mounted by a program): the replacement would be refused, so a command should not begin.
  bool CheckPackageWritable(std::string& reason) const;
  // Chooses a free temporary name in the package's folder (".~respack-XXXXXXXX.tmp"), without
  // creating the file: a builder creates it. False, with `reason`, when no name is free.
  bool ChooseTemporary(std::string& reason);
  // Makes a new temporary file that is a copy of the package (for an edit). False, with `reason`
  // naming the temporary file and the system's reason, when the copy cannot be made (a full disk, a
  // size limit); nothing is left behind then.
  bool CopyPackage(std::string& reason);
  // The temporary file's path; empty before ChooseTemporary or CopyPackage.
  const std::string& TemporaryPath() const { return temporary_; }

  // Flushes the temporary file to the disk, gives it the permissions of the package it replaces
  // (when there is one) and moves it over the package in one step. The move is refused while the
  // package is mounted by a program (the platform's share rules). False, with `reason`, when any
  // step fails (a reason about the package itself does not repeat its path); the package is then as
  // it was and the temporary file is removed.
  bool Commit(std::string& reason);

 private:
  std::string package_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_PACKAGE_REPLACEMENT_H_
