// respack create PACKAGE FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "authoring/package_builder.h"
#include "command_line.h"
#include "commands.h"
#include "entry_path.h"
#include "parallel_packer.h"
#include "platform/platform.h"
#include "progress.h"
#include "report.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
bool SamePart(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
    const char y = (b[i] >= 'A' && b[i] <= 'Z') ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}
#else
bool SamePart(const std::string& a, const std::string& b) {
  return a == b;
}
#endif

// True when `file` lies somewhere below `folder`. The builder would otherwise read the package it
// is writing.
bool LiesInside(const std::string& file, const std::string& folder) {
  std::error_code error;
  const fs::path fileAbsolute = fs::absolute(fs::path(file), error);
  if (error) return false;
  const fs::path folderAbsolute = fs::absolute(fs::path(folder), error);
  if (error) return false;
  const fs::path filePath = fs::weakly_canonical(fileAbsolute, error);
  if (error) return false;
  const fs::path folderPath = fs::weakly_canonical(folderAbsolute, error);
  if (error) return false;
  auto f = filePath.begin();
  for (auto d = folderPath.begin(); d != folderPath.end(); ++d, ++f) {
    if (f == filePath.end() || !SamePart(d->string(), f->string())) return false;
  }
  return true;
}

size_t CountFiles(const std::string& folder) {
  size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(fs::path(folder), error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) ++count;
  }
  return count;
}

class CCreateObserver : public CBuildObserver {
 public:
  CCreateObserver(size_t expectedFiles, bool showProgress)
      : expectedFiles_(expectedFiles), progress_(showProgress) {}

  void Packed(const char* name, uint32_t size, uint32_t packedSize) override {
    progress_.Clear();
    std::printf("%s\n", FormatSizeLine(size, packedSize, name).c_str());
    ++packed_;
    totalSize_ += size;
    totalPacked_ += packedSize;
    ShowProgress();
  }

  void Skipped(const char* path, const char* reason) override {
    progress_.Clear();
    ReportError(path, std::string("left out: ") + reason);
    ++skipped_;
    ShowProgress();
  }

  void Finish() { progress_.Clear(); }

  size_t packed() const { return packed_; }
  size_t skipped() const { return skipped_; }
  uint64_t totalSize() const { return totalSize_; }
  uint64_t totalPacked() const { return totalPacked_; }

 private:
  void ShowProgress() {
    std::string text = "packing: " + std::to_string(packed_ + skipped_);
    if (expectedFiles_ > 0) text += " of " + std::to_string(expectedFiles_);
    text += " files, " + std::to_string(totalSize_ / 1024) + " KiB read";
    progress_.Update(text);
  }

  size_t expectedFiles_;
  CProgressLine progress_;
  size_t packed_ = 0;
  size_t skipped_ = 0;
  uint64_t totalSize_ = 0;
  uint64_t totalPacked_ = 0;
};

// The -j value, or one thread per processor core when it was not given.
unsigned JobsFor(const CommandOptions& options) {
  if (options.jobs > 0) return options.jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// Builds through the library's builder either way: with one thread it is MakePkg_Tool itself;
// with more, worker threads pack the files ahead while the builder appends them in walk order, so
// the package and the reports are the same.
respack::Status Build(const std::string& packagePath, const std::string& folder, unsigned jobs,
                      CBuildObserver& observer) {
  if (jobs <= 1) return MakePkg_Tool(packagePath.c_str(), folder.c_str(), &observer);
  CParallelEntryPacker packer(jobs);
  return authoring::BuildPackage(packagePath.c_str(), folder.c_str(), &observer, packer);
}

}  // namespace

int RunCreate(const std::vector<std::string>& operands, const CommandOptions& options) {
  const std::string& packagePath = operands[0];
  // The builder joins names to the folder with '\'; a trailing separator would double it.
  const std::string folder = WithoutTrailingSeparators(operands[1]);

  std::error_code error;
  if (!fs::is_directory(fs::path(folder), error)) {
    ReportError(folder, fs::exists(fs::path(folder), error) ? "is not a folder" : "no such folder");
    return kExitFailure;
  }
  if (LiesInside(packagePath, folder)) {
    ReportError(packagePath, "the package would lie inside the folder it packs (" + folder +
                                 "); write it somewhere else");
    return kExitFailure;
  }
  if (IsSeparator(folder.front()) || folder.find(':') != std::string::npos) {
    ReportNote("entry names will begin with the absolute folder '" + folder +
               "'; 'respack extract' refuses such names");
  }

  const bool showProgress = platform::StandardErrorIsTerminal();
  CCreateObserver observer(showProgress ? CountFiles(folder) : 0, showProgress);
  std::printf("%s\n", FormatSizeHeading().c_str());
  const respack::Status built = Build(packagePath, folder, JobsFor(options), observer);
  observer.Finish();

  std::printf("%s\n", FormatSizeLine(
                          observer.totalSize(), observer.totalPacked(),
                          std::to_string(observer.packed()) + " files packed into " + packagePath)
                          .c_str());
  std::fflush(stdout);
  if (!built.ok()) {
    ReportError(packagePath, "the package could not be created or written: " + built.Reason());
    return kExitFailure;
  }
  if (observer.skipped() > 0) {
    ReportError(packagePath, std::to_string(observer.skipped()) +
                                 (observer.skipped() == 1 ? " file was" : " files were") +
                                 " left out");
    return kExitFailure;
  }
  return kExitSuccess;
}
