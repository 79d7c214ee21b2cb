/*
 * Helpers the tests share. Scope objects save a piece of process state and put it back in their
 * destructors, which swallow errors. The package writers build every field from Word32's
 * little-endian 32-bit words and place the zlib-packed entries after a 16-byte header, so that
 * each offset is 16 plus the bytes placed before it.
 */
#include "support/test_support.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"
#include "support/testing_support.h"

namespace respack {

namespace fs = std::filesystem;

// These sit in namespace respack next to Status and StatusDetail, so googletest finds them by
// argument-dependent lookup when it prints a failed expectation.
void PrintTo(const Status& status, std::ostream* out) {
  *out << "\"" << status.Message() << "\"";
}

void PrintTo(StatusDetail detail, std::ostream* out) {
  *out << int(detail) << " (\"" << DescribeStatusDetail(detail) << "\")";
}

namespace testing_support {

// The name joins a steady-clock stamp with a process-wide atomic counter. create_directory returns
// false when the folder already exists, so the loop tries the next counter value until it makes a
// new folder. Other errors throw.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    std::ostringstream name;
    name << "respack-test-" << stamp << "-" << counter++;
    path_ = fs::temp_directory_path() / name.str();
    if (fs::create_directory(path_)) break;
  }
}

// Uses the error_code overload so the destructor never throws; anything left behind stays.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& relative) const {
  return (path_ / relative).string();
}

// saved_ is taken before the change. If current_path(folder) throws, nothing was changed, and the
// destructor does not run.
ScopedCurrentDirectory::ScopedCurrentDirectory(const fs::path& folder)
    : saved_(fs::current_path()) {
  fs::current_path(folder);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  fs::current_path(saved_, ignored);
}

// Missing parent folders are made first, and trunc drops any old content. The stream's state after
// the write catches both a failed open and a failed write.
void WriteFile(const std::string& path, const std::string& bytes) {
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// istreambuf_iterator copies every byte, zeros included, with no newline translation in binary
// mode.
std::string ReadFile(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted so that results do not depend on the order the directory is listed in.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns -1 on Windows or where /proc/self/fd is not a folder. If listing fails partway, it
// answers the count reached so far.
int OpenDescriptors() {
#if defined(_WIN32)
  return -1;
#else
  std::error_code error;
  const fs::path listing("/proc/self/fd");
  if (!fs::is_directory(listing, error)) return -1;
  int count = 0;
  for (auto it = fs::directory_iterator(listing, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    ++count;
  }
  return count;
#endif
}

// The current limits are saved before the new ones are set; the destructor restores them.
ScopedViewLimits::ScopedViewLimits(uint32_t windowSize, uint64_t addressBound)
    : saved_(CViewCache::Shared().Limits()) {
  CViewCache::Shared().SetLimits({windowSize, addressBound});
}

ScopedViewLimits::~ScopedViewLimits() {
  CViewCache::Shared().SetLimits(saved_);
}

// compressBound gives the worst-case packed size. compress rewrites length to the bytes it
// actually used, and the string is cut to that.
std::string Compress(const std::string& bytes) {
  uLongf length = compressBound(uLong(bytes.size()));
  std::string packed(length, '\0');
  if (compress(reinterpret_cast<Bytef*>(&packed[0]), &length,
               reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  packed.resize(length);
  return packed;
}

// Each byte is the top 8 bits of a multiply-add state, so the same seed gives the same bytes.
std::string Incompressible(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = char(state >> 24);
  }
  return bytes;
}

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
std::string Word32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Four words of 4 bytes, so the header is 16 bytes long and data starts at offset 16.
std::string HeaderBytes(uint32_t tag, int32_t entryCount, uint32_t directoryOffset,
                        uint32_t directorySize) {
  return Word32(tag) + Word32(uint32_t(entryCount)) + Word32(directoryOffset) +
         Word32(directorySize);
}

// A 16-bit little-endian name length, then the name, then four words. The name "ab" gives a record
// of 2 + 2 + 16 = 20 bytes.
std::string DirectoryRecordBytes(const std::string& name, uint32_t flags, uint32_t offset,
                                 uint32_t size, uint32_t packedSize) {
  std::string bytes;
  bytes += char(name.size() & 0xFF);
  bytes += char((name.size() >> 8) & 0xFF);
  bytes += name;
  bytes += Word32(flags) + Word32(offset) + Word32(size) + Word32(packedSize);
  return bytes;
}

// Each entry's offset is 16 plus the packed bytes before it: the first is at 16, and if it packs
// to 12 bytes the second is at 28. The directory starts right after the last entry's data.
std::string PackageBytes(const std::vector<TestEntry>& entries) {
  std::string data;
  std::string directory;
  for (const TestEntry& entry : entries) {
    const std::string packed = Compress(entry.content);
    directory += DirectoryRecordBytes(entry.name, 0, uint32_t(16 + data.size()),
                                      uint32_t(entry.content.size()), uint32_t(packed.size()));
    data += packed;
  }
  const uint32_t directorySize = entries.empty() ? 0 : uint32_t(directory.size());
  return HeaderBytes(100, int32_t(entries.size()), uint32_t(16 + data.size()), directorySize) +
         data + directory;
}

// A future from std::async blocks in its destructor until the call ends. So after the 5-second
// wait, the FIFO's waiters are released every 10 ms until the call returns, and only then does the
// function answer false.
bool FinishesWithoutBlocking(const std::function<void()>& call, const std::string& fifo) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    platform::ReleaseFifoWaiters(fifo.c_str());
  }
  return false;
}

}  // namespace testing_support

namespace platform {

// Gives the reason words for each result other than kRan, and "unknown" for a value outside the
// enum.
const char* DescribeSmallFileSystemRun(SmallFileSystemRun run) {
  switch (run) {
    case SmallFileSystemRun::kRan:
      return "the command ran";
    case SmallFileSystemRun::kUnsupported:
      return "a small file system of a test's own is made with Linux namespaces";
    case SmallFileSystemRun::kNoProcess:
      return "no child process could be started";
    case SmallFileSystemRun::kNoNamespaces:
      return "no user namespaces";
    case SmallFileSystemRun::kNoMapping:
      return "user IDs cannot be mapped";
    case SmallFileSystemRun::kNoMount:
      return "mounting a tmpfs is refused";
  }
  return "unknown";
}

}  // namespace platform

}  // namespace respack
