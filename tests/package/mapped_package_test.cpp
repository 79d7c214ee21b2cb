#include "package/mapped_package.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(MappedPackageTest, WalksEveryEntryWithNamesAsStored) {
  TempDir dir;
  const std::string path = dir.File("a.pkg");
  WriteFile(path, PackageBytes({{"Data/A.TXT", "hello"}, {"b\\c", std::string(1000, 'x')}}));
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  DirectoryEntry entry;
  ASSERT_TRUE(reader.FirstEntry(entry));
  EXPECT_EQ("Data/A.TXT", entry.name);
  EXPECT_EQ(16u, entry.offset);
  EXPECT_EQ(5u, entry.size);
  std::string content(entry.size, '\0');
  EXPECT_TRUE(reader.ReadEntry(&content[0], entry.size, entry.offset, entry.packedSize));
  EXPECT_EQ("hello", content);
  ASSERT_TRUE(reader.NextEntry(entry));
  EXPECT_EQ("b\\c", entry.name);
  EXPECT_FALSE(reader.NextEntry(entry));
}
