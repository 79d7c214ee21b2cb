// Helpers shared by the authoring tests: a small source tree, reading a package back through the
// reader and the resource manager, and an observer that records what a build reports.
#ifndef RESPACK_TESTS_AUTHORING_AUTHORING_TEST_SUPPORT_H_
#define RESPACK_TESTS_AUTHORING_AUTHORING_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "authoring/package_builder.h"
#include "manager/package_manager.h"
#include "package/package_format.h"
#include "support/test_support.h"

namespace authoring_test {

// One file of a source tree: its path below the source folder, written with '\', and its bytes.
struct SourceFile {
  std::string relative;
  std::string content;
};

// The files of the small tree the builder tests use, in the order a walk meets them on a platform
// that reports folder items sorted by byte value.
std::vector<SourceFile> SmallTree();

// Writes `files` below `folder` (created, also when `files` is empty).
void WriteTree(const std::string& folder, const std::vector<SourceFile>& files);

// For the tests of over-long paths: the length of a name that makes "<folder>\<name>" exactly
// platform::kMaxPath characters. 0 when `folder` leaves too little room for such a name (under 8)
// or too much (over 254: a name one byte longer would pass the file system's 255-byte limit).
size_t NameRoomBelow(const std::string& folder);

// The package entries the builder makes of `files` under the source folder spelled `folder`.
std::vector<respack::testing_support::TestEntry> EntriesFor(const std::string& folder,
                                                            const std::vector<SourceFile>& files);

// The directory records of the package at `path`, read through CMappedPackage, and each entry's
// content inflated through it. Fails the test when an entry does not inflate to its size.
struct ReadBack {
  respack::PackageHeader header;
  std::vector<respack::DirectoryEntry> directory;
  std::vector<respack::testing_support::TestEntry> entries;
};
ReadBack ReadPackage(const std::string& path);

// Mounts the package in a resource manager of its own and opens every one of `expected` through
// it; fails the test unless each inflates to its content and the index holds no other name.
void ExpectManagerServes(const std::string& path,
                         const std::vector<respack::testing_support::TestEntry>& expected);

// Records what a build reports.
class RecordingObserver : public respack::CBuildObserver {
 public:
  void Packed(const char* name, uint32_t size, uint32_t packedSize) override;
  void Skipped(const char* path, const char* reason) override;

  std::vector<std::string> packed;
  std::vector<std::pair<std::string, std::string>> skipped;  // path, reason
};

// The tree records in use, as (name, parent index) pairs.
std::vector<std::pair<std::string, int32_t>> TreeContents(const respack::TreeList& tree);

// Lifts a file-size limit at the end of a test, whatever happens in it.
class FileSizeLimit {
 public:
  // False where the platform cannot limit file sizes.
  bool Set(unsigned long bytes);
  ~FileSizeLimit();

 private:
  bool set_ = false;
};

}  // namespace authoring_test

#endif  // RESPACK_TESTS_AUTHORING_AUTHORING_TEST_SUPPORT_H_
