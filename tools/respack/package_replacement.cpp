/*
 * Replaces a package as a whole. The package is first checked to be writable, then a free
 * temporary name beside it is chosen, and the new package is built or copied there. Commit flushes
 * the temporary file, gives it the package's permissions, checks the package again, moves the file
 * over the package in one step, and flushes the folder. ChooseTemporary or CopyPackage must come
 * before Commit. The destructor removes a temporary file that was never committed. Describe words
 * each failure from its code and its subject.
 */
#include "package_replacement.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "platform/platform.h"

namespace respack::tool {

namespace fs = std::filesystem;
using respack::Status;
using respack::StatusCode;

namespace {

// ".~respack-" + 8 hex digits + ".tmp": hidden on POSIX, and unlike any name the tool is given.
const char kTemporaryPrefix[] = ".~respack-";
const char kTemporarySuffix[] = ".tmp";
constexpr size_t kTemporaryDigits = 8;
// Each attempt draws a fresh set of 8 hex digits; if all 32 names are taken, ChooseTemporary fails
// with kNoTemporaryName.
constexpr int kTemporaryNameAttempts = 32;

// A bare file name has an empty parent, so "." stands for the current folder: "pack.rp" gives ".",
// and "out/pack.rp" gives "out".
std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

std::string RandomDigits() {
  static std::random_device device;
  static std::mt19937 generator(device());
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  // The generator is seeded once from the random device; each call then draws eight values, each
  // reduced mod 16 to one lowercase hex digit.
  for (size_t i = 0; i < kTemporaryDigits; ++i) digits += kDigits[generator() % 16];
  return digits;
}

// The system's text for a failure's error number.
std::string SystemText(const Status& status) {
  // Falls back to the description of the status code when no system error number was recorded.
  return status.osError() != 0 ? platform::ErrorNumberText(status.osError())
                               : std::string(respack::DescribeStatusCode(status.code()));
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  // This error_code overload does not throw: a failed status call yields no regular file, so the
  // function returns false.
  return fs::is_regular_file(fs::status(fs::path(path), error));
}

}  // namespace

bool IsReplacementTemporaryName(const std::string& fileName) {
  const size_t prefix = sizeof(kTemporaryPrefix) - 1;
  const size_t suffix = sizeof(kTemporarySuffix) - 1;
  // The name must be exactly 22 bytes (10 + 8 + 4) with the prefix and suffix in place.
  // find_first_not_of, starting at 10, must land on position 18, so all 8 middle bytes are
  // lowercase hex digits.
  return fileName.size() == prefix + kTemporaryDigits + suffix &&
         fileName.compare(0, prefix, kTemporaryPrefix) == 0 &&
         fileName.compare(fileName.size() - suffix, suffix, kTemporarySuffix) == 0 &&
         fileName.find_first_not_of("0123456789abcdef", prefix) == prefix + kTemporaryDigits;
}

CPackageReplacement::CPackageReplacement(std::string packagePath, platform::FileSystem& system)
    : package_(std::move(packagePath)), system_(system) {}

CPackageReplacement::~CPackageReplacement() {
  // After a commit the temporary file has become the package, so nothing is removed. An empty path
  // means that no name was chosen or that the copy failed.
  if (committed_ || temporary_.empty()) return;
  // Only a file that was made is removed; a builder that failed to create it left nothing.
  std::error_code error;
  // symlink_status tests the name itself without following a link.
  if (fs::exists(fs::symlink_status(fs::path(temporary_), error))) {
    system_.Remove(temporary_.c_str());
  }
}

Status CPackageReplacement::CheckPackageWritable() const {
  // A package that does not exist yet passes.
  std::error_code error;
  // An error while testing existence also counts as no package and passes.
  if (!fs::exists(fs::path(package_), error)) return Status();
  // The open is the platform's open for writing, which the share rules refuse while a program has
  // the package mapped; nothing is written.
  std::unique_ptr<platform::File> file;
  const Status opened = system_.OpenForUpdate(package_.c_str(), &file);
  // The package path becomes the subject; Describe uses this to word the failure as a problem of
  // the package itself.
  if (!opened.ok()) return Status(StatusCode::kCannotOpen, package_, opened.osError());
  file->Close();
  return Status();
}

Status CPackageReplacement::ChooseTemporary() {
  const fs::path folder(FolderOf(package_));
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string candidate =
        (folder / (kTemporaryPrefix + RandomDigits() + kTemporarySuffix)).string();
    std::error_code error;
    // The name is only tested, not reserved: the builder or the copy creates the file later.
    if (!fs::exists(fs::symlink_status(fs::path(candidate), error))) {
      temporary_ = candidate;
      return Status();
    }
  }
  return Status(StatusCode::kNoTemporaryName, folder.string());
}

Status CPackageReplacement::CopyPackage() {
  Status status = CheckPackageWritable();
  if (!status.ok()) return status;
  status = ChooseTemporary();
  if (!status.ok()) return status;
  // The copy never overwrites a file: a name taken since it was chosen makes it fail.
  status = system_.Copy(package_.c_str(), temporary_.c_str());
  if (!status.ok()) {
    // The path is copied before it is cleared so that the failure can still name it.
    const std::string temporary = temporary_;
    // Nothing of a failed copy is left; the destructor has no file to remove.
    temporary_.clear();
    return Status(StatusCode::kCopyFailed, temporary, status.osError());
  }
  return Status();
}

Status CPackageReplacement::Commit() {
  std::unique_ptr<platform::File> file;
  Status status = system_.OpenForUpdate(temporary_.c_str(), &file);
  if (!status.ok()) return Status(StatusCode::kCannotOpen, temporary_, status.osError());
  // Close runs even after a failed sync; the sync's failure is kept over the close's.
  status = file->Sync();
  const Status closed = file->Close();
  if (status.ok()) status = closed;
  if (!status.ok()) return Status(StatusCode::kSyncFailed, temporary_, status.osError());
  // Only an existing regular package has permissions to pass on; a new package keeps the temporary
  // file's own.
  if (IsRegularFile(package_)) {
    status = system_.CopyPermissions(package_.c_str(), temporary_.c_str());
    if (!status.ok()) return Status(StatusCode::kAttributesFailed, temporary_, status.osError());
  }
  // The package is checked again just before the move, since a program may have mapped it after
  // the command began.
  status = CheckPackageWritable();
  if (!status.ok()) return status;
  status = system_.Replace(temporary_.c_str(), package_.c_str());
  if (!status.ok()) return Status(StatusCode::kRenameFailed, package_, status.osError());
  // Set right after the move and before the folder flush, so that a failed flush still reports
  // Committed and the destructor leaves the path alone.
  committed_ = true;
  const std::string folder = FolderOf(package_);
  status = system_.SyncFolder(folder.c_str());
  if (!status.ok()) return Status(StatusCode::kSyncFailed, folder, status.osError());
  return Status();
}

std::string CPackageReplacement::Describe(const Status& failure) const {
  const int code = failure.osError();
  switch (failure.code()) {
    case StatusCode::kCannotOpen:
      // The subject tells the package (from CheckPackageWritable) apart from the temporary file
      // (opened by Commit for flushing). Access, permission and read-only errors show the system's
      // text; any other error is worded as the package being read-only or in use.
      if (failure.subject() == package_) {
        return "cannot be opened for writing (" +
               (code == EACCES || code == EPERM || code == EROFS
                    ? platform::ErrorNumberText(code)
                    : std::string("read-only, or in use by a program that has it mounted")) +
               ")";
      }
      return failure.subject() + ": cannot be opened to flush it (" + SystemText(failure) + ")";
    case StatusCode::kNoTemporaryName:
      return failure.subject() + ": no free name for a temporary file";
    case StatusCode::kCopyFailed:
      return failure.subject() + ": cannot copy the package there for the edit (" +
             SystemText(failure) + ")";
    case StatusCode::kSyncFailed:
      // The subject is the temporary file when its own flush failed; otherwise it is the folder
      // flushed after the move.
      if (failure.subject() == temporary_) {
        return failure.subject() + ": cannot be flushed to the disk (" + SystemText(failure) + ")";
      }
      return "was replaced by the new package, but its folder " + failure.subject() +
             " could not be flushed to the disk (" + SystemText(failure) +
             "), so the change may not survive a power cut";
    case StatusCode::kAttributesFailed:
      return failure.subject() + ": cannot be given the package's permissions (" +
             SystemText(failure) + ")";
    case StatusCode::kRenameFailed:
      // Error number 0 is worded as the package being mounted by a program.
      return "cannot be replaced by the new package (" +
             (code != 0 ? platform::ErrorNumberText(code)
                        : std::string("in use by a program that has it mounted")) +
             ")";
    default:
      return failure.Message();
  }
}

}  // namespace respack::tool
