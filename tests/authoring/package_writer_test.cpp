// CPackageWriter: adding and replacing entries, and what happens when a write fails.
#include "authoring/package_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "authoring_test_support.h"
#include "platform/platform.h"

using namespace respack;

using authoring_test::FileSizeLimit;
using authoring_test::ReadPackage;
using testing_support::Compress;
using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;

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

TEST(PackageWriterTest, UnfinishedWriterLeavesAnEmptyPackage) {
  TempDir dir;
  const std::string path = dir.File("w.pkg");
  {
    CPackageWriter writer;
    ASSERT_TRUE(writer.Create(path.c_str()));
    ASSERT_TRUE(Add(writer, "A", "content"));
  }
  const auto back = ReadPackage(path);
  EXPECT_EQ(0, back.header.entryCount);
  EXPECT_TRUE(back.entries.empty());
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

}  // namespace
