// Helpers shared by the tests: scratch folders, whole-file I/O, an independent writer of the
// package format, and capture of the debugger output.
#ifndef RESPACK_TESTS_SUPPORT_TEST_SUPPORT_H_
#define RESPACK_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "package/view_cache.h"
#include "platform/file.h"
#include "util/status.h"

namespace respack {

// How a failed expectation shows a status: its message, which names code, detail and subject.
void PrintTo(const Status& status, std::ostream* out);
void PrintTo(StatusDetail detail, std::ostream* out);

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` inside the folder, as a string the library takes.
  std::string File(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Makes `folder` the current folder until the object goes away.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& folder);
  ~ScopedCurrentDirectory();

 private:
  std::filesystem::path saved_;
};

// Whole files as bytes. WriteFile creates the folders on the way.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The names of the items directly in `folder`, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// Open descriptors of the process, where the system lists them (/proc/self/fd); -1 elsewhere,
// and under wine, whose /proc lists the emulator's own descriptors rather than the program's
// handles. For checking that a failed operation leaves nothing open.
int OpenDescriptors();

// Sets the limits of the process's shared view cache (package/view_cache.h) while the object lives
// and puts the earlier ones back: with a window of a page or two, entries and directory records of
// small packages straddle window edges, and a few windows fill the bound.
class ScopedViewLimits {
 public:
  ScopedViewLimits(uint32_t windowSize, uint64_t addressBound);
  ~ScopedViewLimits();
  ScopedViewLimits(const ScopedViewLimits&) = delete;
  ScopedViewLimits& operator=(const ScopedViewLimits&) = delete;

 private:
  ViewCacheLimits saved_;
};

// zlib's compress at its default level.
std::string Compress(const std::string& bytes);

// Bytes that zlib cannot shrink, the same for the same seed.
std::string Incompressible(size_t length, uint32_t seed);

// One entry of a package written by PackageBytes.
struct TestEntry {
  std::string name;
  std::string content;
};

// A package file, byte for byte as the format lays it out: the header {100, n, 16 + data, dir},
// the packed entries in order, then the directory. Written without any of the library's code.
std::string PackageBytes(const std::vector<TestEntry>& entries);

// Raw pieces for damaged packages.
std::string HeaderBytes(uint32_t tag, int32_t entryCount, uint32_t directoryOffset,
                        uint32_t directorySize);
std::string DirectoryRecordBytes(const std::string& name, uint32_t flags, uint32_t offset,
                                 uint32_t size, uint32_t packedSize);
std::string Word32(uint32_t value);

// A file system that lets every operation go ahead and collects the debugger messages the library
// sends about work done through it, in order. One thread at a time.
class DebugCapture : public platform::FileSystem {
 public:
  void DebugOutput(const char* message) override { messages_.emplace_back(message); }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

// Runs `call` on a thread of its own and reports whether it returned within a few seconds. If it
// is still blocked then (in an open of the FIFO at `fifo`), the FIFO's waiters are released until
// it returns, so that a test of a blocking fault fails instead of hanging.
bool FinishesWithoutBlocking(const std::function<void()>& call, const std::string& fifo);

// The refusal of a package's or an entry's bytes as the check, the entry check and the inflater
// answer it: kDamaged with `detail`, without a subject.
inline Status Damaged(StatusDetail detail) {
  return Status(StatusCode::kDamaged, detail);
}

}  // namespace testing_support

}  // namespace respack

#endif  // RESPACK_TESTS_SUPPORT_TEST_SUPPORT_H_
