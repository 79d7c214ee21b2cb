// PackFile's failures: each comes back as a status about the file, with the system's error when
// the system refused, and leaves no packed bytes behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "authoring/packed_file.h"
#include "support/fault_file_system.h"
#include "support/test_support.h"

using namespace respack;

using platform::FileOperation;
using testing_support::FaultFileSystem;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A compressor that reports a failure for every file.
class FailingCompressor : public authoring::CEntryCompressor {
 public:
  size_t Bound(size_t size) override { return size + 64; }
  size_t Compress(const unsigned char*, size_t, unsigned char*, size_t) override { return 0; }
};

struct PackFailureCase {
  const char* what;
  FileOperation operation;  // the operation failed (its first time), unless `compressorFails`
  bool compressorFails;
  StatusCode code;
  bool hasOsError;
};

const PackFailureCase kPackFailures[] = {
    {"open refused", FileOperation::kOpen, false, StatusCode::kCannotOpen, true},
    {"read failed", FileOperation::kRead, false, StatusCode::kReadFailed, true},
    {"compressor failed", FileOperation::kOpen, true, StatusCode::kCompressFailed, false},
};

TEST(PackFileTest, EachFailureIsAStatusAboutTheFile) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  WriteFile(path, std::string(3000, 'a'));
  for (const PackFailureCase& c : kPackFailures) {
    SCOPED_TRACE(c.what);
    FaultFileSystem files(c.operation, c.compressorFails ? 0 : 1);
    FailingCompressor failing;
    authoring::PackedFile packed;
    const Status status =
        authoring::PackFile(path.c_str(), packed, c.compressorFails ? &failing : nullptr, files);
    EXPECT_EQ(c.code, status.code()) << status.Message();
    EXPECT_EQ(path, status.subject());
    EXPECT_EQ(c.hasOsError, status.osError() != 0) << status.Message();
    EXPECT_EQ(nullptr, packed.bytes.get());
    EXPECT_EQ(0u, packed.packedSize);
  }
}

TEST(PackFileTest, MissingFileGivesTheSystemsReasonAndPackedFileGivesBytes) {
  TempDir dir;
  authoring::PackedFile packed;
  const Status missing = authoring::PackFile(dir.File("missing.txt").c_str(), packed);
  EXPECT_EQ(StatusCode::kCannotOpen, missing.code());
  EXPECT_EQ(ENOENT, missing.osError());
  EXPECT_STREQ("cannot be opened", authoring::DescribePackFailure(missing.code()));

  const std::string path = dir.File("b.txt");
  WriteFile(path, std::string(3000, 'b'));
  const Status status = authoring::PackFile(path.c_str(), packed);
  ASSERT_TRUE(status.ok()) << status.Message();
  EXPECT_EQ(3000u, packed.size);
  EXPECT_NE(nullptr, packed.bytes.get());
  EXPECT_LT(0u, packed.packedSize);
}

// A file system under which another program writes the file being read, after its length was
// taken and just before its bytes are read. (The read of a buffered file may have fetched the old
// bytes already: a file that grows is told then, one that shrinks only when the system's read
// comes after it.)
class ChangingFileSystem : public platform::FileSystem {
 public:
  ChangingFileSystem(std::string path, std::string content)
      : path_(std::move(path)), content_(std::move(content)) {}
  Status Fault(FileOperation operation, const char* path) override {
    if (operation == FileOperation::kRead && path_ == path) WriteFile(path_, content_);
    return Status();
  }

 private:
  std::string path_;
  std::string content_;
};

TEST(PackFileTest, AFileThatChangesWhileItIsReadIsNotPacked) {
  TempDir dir;
  const std::string path = dir.File("a.txt");
  for (const std::string& later : {std::string(3001, 'b'), std::string(3000 + 70000, 'b')}) {
    SCOPED_TRACE(later.size());
    WriteFile(path, std::string(3000, 'a'));
    ChangingFileSystem files(path, later);
    authoring::PackedFile packed;
    const Status status = authoring::PackFile(path.c_str(), packed, nullptr, files);
    EXPECT_EQ(Status(StatusCode::kReadFailed, StatusDetail::kChangedWhileRead, path), status);
    EXPECT_EQ(nullptr, packed.bytes.get());
  }
}

}  // namespace
