#include "package_replacement.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/platform.h"

namespace respack::tool {

namespace fs = std::filesystem;

namespace {

// ".~respack-" + 8 hex digits + ".tmp": hidden on POSIX, and unlike any name the tool is given.
const char kTemporaryPrefix[] = ".~respack-";
const char kTemporarySuffix[] = ".tmp";
constexpr size_t kTemporaryDigits = 8;
constexpr int kTemporaryNameAttempts = 32;

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

std::string RandomDigits() {
  static std::random_device device;
  static std::mt19937 generator(device());
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  for (size_t i = 0; i < kTemporaryDigits; ++i) digits += kDigits[generator() % 16];
  return digits;
}

// The package can be opened for writing: it is not read-only and no program has it mounted. A
// package that does not exist yet passes.
bool PackageWritable(const std::string& package, std::string& reason) {
  std::error_code error;
  if (!fs::exists(fs::path(package), error)) return true;
  const int fd = platform::OpenDescriptorReadWrite(package.c_str());
  if (fd < 0) {
    const int code = errno;
    reason = "cannot be opened for writing (" +
             (code == EACCES || code == EPERM || code == EROFS
                  ? platform::ErrorNumberText(code)
                  : std::string("read-only, or in use by a program that has it mounted")) +
             ")";
    return false;
  }
  platform::CloseDescriptor(fd);
  return true;
}

}  // namespace

bool IsReplacementTemporaryName(const std::string& fileName) {
  const size_t prefix = sizeof(kTemporaryPrefix) - 1;
  const size_t suffix = sizeof(kTemporarySuffix) - 1;
  return fileName.size() == prefix + kTemporaryDigits + suffix &&
         fileName.compare(0, prefix, kTemporaryPrefix) == 0 &&
         fileName.compare(fileName.size() - suffix, suffix, kTemporarySuffix) == 0 &&
         fileName.find_first_not_of("0123456789abcdef", prefix) == prefix + kTemporaryDigits;
}

CPackageReplacement::CPackageReplacement(std::string packagePath)
    : package_(std::move(packagePath)) {}

CPackageReplacement::~CPackageReplacement() {
  if (committed_ || temporary_.empty()) return;
  std::error_code error;
  fs::remove(fs::path(temporary_), error);
}

bool CPackageReplacement::CheckPackageWritable(std::string& reason) const {
  return PackageWritable(package_, reason);
}

bool CPackageReplacement::ChooseTemporary(std::string& reason) {
  const fs::path folder(FolderOf(package_));
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string candidate =
        (folder / (kTemporaryPrefix + RandomDigits() + kTemporarySuffix)).string();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(fs::path(candidate), error))) {
      temporary_ = candidate;
      return true;
    }
  }
  reason = folder.string() + ": no free name for a temporary file";
  return false;
}

bool CPackageReplacement::CopyPackage(std::string& reason) {
  if (!PackageWritable(package_, reason)) return false;
  if (!ChooseTemporary(reason)) return false;
  std::error_code error;
  // copy_file lets the system copy without passing the bytes through the process where it can
  // (sendfile / copy_file_range on Linux), and fails rather than overwrite an existing file.
  if (!fs::copy_file(fs::path(package_), fs::path(temporary_), fs::copy_options::none, error)) {
    reason = temporary_ + ": cannot copy the package there for the edit (" + error.message() + ")";
    fs::remove(fs::path(temporary_), error);
    temporary_.clear();
    return false;
  }
  return true;
}

bool CPackageReplacement::Commit(std::string& reason) {
  const int fd = platform::OpenDescriptorReadWrite(temporary_.c_str());
  if (fd < 0) {
    reason = temporary_ + ": cannot be opened to flush it (" + platform::LastErrorText() + ")";
    return false;
  }
  const bool flushed = platform::CommitDescriptor(fd);
  const std::string flushError = platform::LastErrorText();
  const bool closed = platform::CloseDescriptor(fd);
  if (!flushed || !closed) {
    reason = temporary_ + ": cannot be flushed to the disk (" + flushError + ")";
    return false;
  }
  std::error_code error;
  const fs::file_status old = fs::status(fs::path(package_), error);
  if (!error && fs::is_regular_file(old)) {
    fs::permissions(fs::path(temporary_), old.permissions(), fs::perm_options::replace, error);
    if (error) {
      reason = temporary_ + ": cannot be given the package's permissions (" + error.message() + ")";
      return false;
    }
  }
  if (!PackageWritable(package_, reason)) return false;
  if (!platform::ReplaceFile(temporary_.c_str(), package_.c_str())) {
    const int code = errno;
    reason = "cannot be replaced by the new package (" +
             (code != 0 ? platform::LastErrorText()
                        : std::string("in use by a program that has it mounted")) +
             ")";
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace respack::tool
