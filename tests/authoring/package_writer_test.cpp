// CPackageWriter: adding and replacing entries, what happens when a write fails, and the 2 GiB
// limit that the writer and the editor keep.
#include "authoring/package_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/directory_list.h"
#include "authoring/package_editor.h"
#include "authoring_test_support.h"
#include "platform/file.h"
#include "platform/platform.h"

using namespace respack;

using authoring_test::FileSizeLimit;
using authoring_test::ReadPackage;
using testing_support::Compress;
using testing_support::FolderNames;
using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

bool Add(CPackageWriter& writer, const std::string& name, const std::string& content) {
  const std::string packed = Compress(content);
  return writer
      .AddEntry(name.c_str(), packed.data(), uint32_t(content.size()), uint32_t(packed.size()), 0)
      .ok();
}

TEST(PackageWriterTest, ReplacingANameKeepsItsPlaceAndTakesTheDataEnd) {
  TempDir dir;
  const std::string path = dir.File("w.pkg");
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  ASSERT_TRUE(Add(writer, "A", "first A"));
  ASSERT_TRUE(Add(writer, "B", "bee"));
  const uint32_t dataEnd = writer.Header().directoryOffset;
  ASSERT_TRUE(Add(writer, "A", "second A, longer than the first"));
  ASSERT_EQ(2u, writer.Directory().size());
  EXPECT_EQ("A", writer.Directory()[0].name);
  EXPECT_EQ(dataEnd, writer.Directory()[0].offset);
  EXPECT_EQ(2, writer.Header().entryCount);
  ASSERT_TRUE(writer.Finish());

  const auto back = ReadPackage(path);
  ASSERT_EQ(2u, back.entries.size());
  EXPECT_EQ("second A, longer than the first", back.entries[0].content);
  EXPECT_EQ("bee", back.entries[1].content);
}

TEST(PackageWriterTest, NamesDifferingInCaseAreDistinctAndOverlongNamesAreRefused) {
  TempDir dir;
  const std::string path = dir.File("w.pkg");
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  ASSERT_TRUE(Add(writer, "Name", "1"));
  ASSERT_TRUE(Add(writer, "name", "2"));
  const std::string longest(size_t(platform::kMaxPath), 'n');
  ASSERT_TRUE(Add(writer, longest, "3"));
  EXPECT_FALSE(Add(writer, longest + "n", "4"));
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(PackageBytes({{"Name", "1"}, {"name", "2"}, {longest, "3"}}), ReadFile(path));
}

TEST(PackageWriterTest, FinishWithoutCreateFails) {
  CPackageWriter writer;
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(Add(writer, "x", "y"));
}

// A writer that never finishes leaves whatever was at the path as it was, and nothing where
// nothing was: the package is only ever seen whole.
TEST(PackageWriterTest, UnfinishedWriterLeavesWhatWasThere) {
  TempDir dir;
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an old file" : "a new file");
    const std::string path = dir.File(existed ? "old.pkg" : "new.pkg");
    if (existed) WriteFile(path, "the old package");
    {
      CPackageWriter writer;
      ASSERT_TRUE(writer.Create(path.c_str()));
      ASSERT_TRUE(Add(writer, "A", "content"));
    }
    if (existed) {
      EXPECT_EQ("the old package", ReadFile(path));
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
  EXPECT_EQ((std::vector<std::string>{"old.pkg"}), FolderNames(dir.path()));
}

// A packed-bytes write that fails leaves the directory as it was: a new name is not added, and a
// replaced name keeps its previous record, so every record still points at its own bytes.
TEST(PackageWriterTest, FailedPackedWriteLeavesTheDirectoryAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "file-size limits are POSIX only";
#else
  TempDir dir;
  const std::string path = dir.File("w.pkg");
  CPackageWriter writer;
  ASSERT_TRUE(writer.Create(path.c_str()));
  ASSERT_TRUE(Add(writer, "A", "aaaa"));
  ASSERT_TRUE(Add(writer, "B", "bbbb"));
  const auto directoryBefore = writer.Directory();
  const uint32_t dataEnd = writer.Header().directoryOffset;

  // Bytes far beyond the limit, and bytes few enough to sit in a stdio buffer.
  const std::string big = Incompressible(20000, 1);
  const std::string small = Incompressible(1000, 2);
  {
    FileSizeLimit limit;
    if (!limit.Set(dataEnd + 500)) GTEST_SKIP() << "cannot limit file sizes here";
    for (const std::string* content : {&big, &small}) {
      for (const char* name : {"new", "A"}) {
        EXPECT_FALSE(Add(writer, name, *content)) << name << " " << content->size();
        ASSERT_EQ(directoryBefore.size(), writer.Directory().size()) << name;
        for (size_t i = 0; i < directoryBefore.size(); ++i) {
          EXPECT_EQ(directoryBefore[i].name, writer.Directory()[i].name);
          EXPECT_EQ(directoryBefore[i].offset, writer.Directory()[i].offset);
          EXPECT_EQ(directoryBefore[i].packedSize, writer.Directory()[i].packedSize);
        }
        EXPECT_EQ(dataEnd, writer.Header().directoryOffset);
        EXPECT_EQ(2, writer.Header().entryCount);
      }
    }
  }
  ASSERT_TRUE(Add(writer, "C", "cccc"));
  EXPECT_EQ(dataEnd, writer.Directory()[2].offset);
  ASSERT_TRUE(writer.Finish());
  const auto back = ReadPackage(path);
  ASSERT_EQ(3u, back.entries.size());
  EXPECT_EQ("aaaa", back.entries[0].content);
  EXPECT_EQ("bbbb", back.entries[1].content);
  EXPECT_EQ("cccc", back.entries[2].content);
#endif
}

// Writes that fail in Create or Finish are reported as failures.
TEST(PackageWriterTest, FailedHeaderOrDirectoryWriteIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "file-size limits are POSIX only";
#else
  TempDir dir;
  {
    const std::string path = dir.File("header.pkg");
    FileSizeLimit limit;
    if (!limit.Set(10)) GTEST_SKIP() << "cannot limit file sizes here";
    CPackageWriter writer;
    EXPECT_FALSE(writer.Create(path.c_str()));
  }
  {
    const std::string path = dir.File("directory.pkg");
    CPackageWriter writer;
    ASSERT_TRUE(writer.Create(path.c_str()));
    ASSERT_TRUE(Add(writer, "entry", Incompressible(1000, 2)));
    FileSizeLimit limit;
    ASSERT_TRUE(limit.Set(writer.Header().directoryOffset + 5));
    EXPECT_FALSE(writer.Finish());
  }
#endif
}

// Fails every write (and every Reserve, a kResize) once armed; lets everything through before.
class CArmedFileSystem : public platform::FileSystem {
 public:
  void Arm() { armed_ = true; }
  bool Fired() const { return fired_; }
  respack::Status Fault(platform::FileOperation operation, const char* path) override {
    if (!armed_ || (operation != platform::FileOperation::kWrite &&
                    operation != platform::FileOperation::kResize)) {
      return respack::Status();
    }
    fired_ = true;
    return respack::Status(respack::StatusCode::kWriteFailed, path != nullptr ? path : "", EIO);
  }

 private:
  bool armed_ = false;
  bool fired_ = false;
};

// Claims of packed bytes around the 2 GiB limit, for an entry added to a package that holds one
// entry "a": `overBy` bytes more than the room the package has for the entry's bytes, once its
// directory (with a new record unless the name is "a") follows them. Only a few bytes are really
// there: the limit is decided before anything is written, and where it lets the claim through,
// the armed file system fails the write (or the editor's Reserve) in its place, so that neither
// 2 GiB are written nor the bytes read past their end.
struct LimitCase {
  const char* what;
  const char* name;
  int64_t overBy;
};

const LimitCase kLimitCases[] = {
    {"a new entry ending the package at the limit", "new", 0},
    {"a new entry one byte over, its bytes fitting before the directory", "new", 1},
    {"a new entry whose bytes alone cross the limit", "new", 1 << 20},
    {"replacing an entry, whose record is counted already", "a", 0},
    {"replacing an entry, one byte over", "a", 1},
};

// The packed size that LimitCase `c` claims for a package whose data ends at `dataEnd`, with a
// directory of `directory` records.
uint32_t ClaimedPackedSize(const LimitCase& c, uint32_t dataEnd,
                           const std::vector<DirectoryEntry>& directory) {
  uint64_t used = dataEnd;
  bool named = false;
  for (const DirectoryEntry& entry : directory) {
    used += kDirectoryRecordFixedSize + entry.name.size();
    named |= entry.name == c.name;
  }
  if (!named) used += kDirectoryRecordFixedSize + std::strlen(c.name);
  return uint32_t(int64_t(authoring::kLargestPackage - used) + c.overBy);
}

TEST(PackageLimitTest, TheWriterKeepsThePackageWithItsDirectoryBelow2GiB) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A package built before: a build refused at the limit must leave it as it was.
    const std::string path = dir.File("w.pkg");
    testing_support::WriteFile(path, "the package built before");
    CArmedFileSystem system;
    {
      CPackageWriter writer(system);
      ASSERT_TRUE(writer.Create(path.c_str()));
      ASSERT_TRUE(Add(writer, "a", "alpha"));
      const PackageHeader header = writer.Header();
      const std::vector<DirectoryEntry> directory = writer.Directory();
      const uint32_t claimed = ClaimedPackedSize(c, header.directoryOffset, directory);

      system.Arm();
      const unsigned char bytes[16] = {};
      const respack::Status status = writer.AddEntry(c.name, bytes, 1, claimed, 0);
      if (c.overBy > 0) {
        EXPECT_EQ(respack::StatusCode::kTooLarge, status.code()) << status.Message();
        EXPECT_NE(std::string::npos, status.Message().find("2 GiB")) << status.Message();
        EXPECT_FALSE(system.Fired());  // refused before anything was written
      } else {
        EXPECT_TRUE(system.Fired()) << status.Message();  // the write was let through
        EXPECT_EQ(respack::StatusCode::kWriteFailed, status.code()) << status.Message();
      }
      EXPECT_EQ(header.directoryOffset, writer.Header().directoryOffset);
      ASSERT_EQ(directory.size(), writer.Directory().size());
      EXPECT_EQ(directory[0].offset, writer.Directory()[0].offset);
    }
    EXPECT_EQ("the package built before", ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{"w.pkg"}, FolderNames(dir.path()));
  }
}

TEST(PackageLimitTest, TheEditorKeepsThePackageWithItsDirectoryBelow2GiB) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("e.pkg");
    const std::string original = PackageBytes({{"a", "alpha"}});
    testing_support::WriteFile(path, original);
    CArmedFileSystem system;
    {
      CPackage editor(system);
      ASSERT_TRUE(editor.Open(path.c_str()));
      const uint32_t claimed =
          ClaimedPackedSize(c, editor.Header().directoryOffset, editor.Directory());
      system.Arm();
      const unsigned char bytes[16] = {};
      const respack::Status status = editor.AddEntry(c.name, bytes, 1, claimed, 0);
      if (c.overBy > 0) {
        EXPECT_EQ(respack::StatusCode::kTooLarge, status.code()) << status.Message();
        EXPECT_FALSE(system.Fired());  // refused before the room was taken or a byte written
      } else {
        EXPECT_TRUE(system.Fired()) << status.Message();
        EXPECT_EQ(respack::StatusCode::kWriteFailed, status.code()) << status.Message();
      }
      ASSERT_EQ(1u, editor.Directory().size());
    }  // closed without saving
    EXPECT_EQ(original, ReadFile(path));
  }
}

}  // namespace
