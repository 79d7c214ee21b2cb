// Descriptor I/O, standard I/O modes, and removing files and making folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Traced on the 11-byte "hello world": read 5 puts the position at 5, the end is 11, " again"
// makes 17, then 6, 8 and 4, where O replaces the o of hello.
TEST(DescriptorTest, RoundTripReadWriteSeekResize) {
  TempDir dir;
  const std::string path = dir.File("data.bin");
  WriteFile(path, "hello world");
  const int fd = platform::OpenDescriptorReadWrite(path.c_str());
  ASSERT_GE(fd, 0);

  char buffer[32] = {};
  EXPECT_EQ(5, platform::ReadDescriptor(fd, buffer, 5));
  EXPECT_EQ("hello", std::string(buffer, 5));
  EXPECT_EQ(5, platform::TellDescriptor(fd));

  EXPECT_EQ(11, platform::SeekDescriptor(fd, 0, platform::SeekOrigin::kEnd));
  EXPECT_EQ(6, platform::WriteDescriptor(fd, " again", 6));
  EXPECT_EQ(17, platform::TellDescriptor(fd));
  EXPECT_EQ(0, platform::ReadDescriptor(fd, buffer, sizeof(buffer)));  // at the end

  EXPECT_EQ(6, platform::SeekDescriptor(fd, 6, platform::SeekOrigin::kBegin));
  EXPECT_EQ(8, platform::SeekDescriptor(fd, 2, platform::SeekOrigin::kCurrent));
  EXPECT_EQ(4, platform::SeekDescriptor(fd, -4, platform::SeekOrigin::kCurrent));
  EXPECT_EQ(1, platform::WriteDescriptor(fd, "O", 1));
  // A negative absolute offset fails with -1, and the next seek sets the position again instead of
  // relying on where this one left it.
  EXPECT_EQ(-1, platform::SeekDescriptor(fd, -1, platform::SeekOrigin::kBegin));

  // Binary: no newline translation either way.
  EXPECT_EQ(0, platform::SeekDescriptor(fd, 0, platform::SeekOrigin::kBegin));
  // The two bytes overwrite "he" unchanged, so the length stays 17 and the file begins with \r\n.
  EXPECT_EQ(2, platform::WriteDescriptor(fd, "\r\n", 2));

  EXPECT_TRUE(platform::CommitDescriptor(fd));
  EXPECT_TRUE(platform::CloseDescriptor(fd));
  EXPECT_EQ("\r\nllO world again", ReadFile(path));
}

// Cut to 4 keeps 0123, growing to 7 adds three zero bytes, and -1 is refused with the size left at
// 7.
TEST(DescriptorTest, ResizeCutsAndZeroExtends) {
  TempDir dir;
  const std::string path = dir.File("sized.bin");
  WriteFile(path, "0123456789");
  const int fd = platform::OpenDescriptorReadWrite(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(platform::ResizeDescriptor(fd, 4));
  EXPECT_EQ(4, platform::SeekDescriptor(fd, 0, platform::SeekOrigin::kEnd));
  EXPECT_TRUE(platform::ResizeDescriptor(fd, 7));
  EXPECT_EQ(7, platform::SeekDescriptor(fd, 0, platform::SeekOrigin::kEnd));
  EXPECT_FALSE(platform::ResizeDescriptor(fd, -1));
  EXPECT_TRUE(platform::CloseDescriptor(fd));
  // The length is given because the literal holds NUL bytes, which the char pointer constructor
  // would stop at.
  EXPECT_EQ(std::string("0123\0\0\0", 7), ReadFile(path));
}

TEST(DescriptorTest, OpensOnlyExistingFiles) {
  TempDir dir;
  const std::string missing = dir.File("missing.bin");
  EXPECT_EQ(-1, platform::OpenDescriptorReadWrite(missing.c_str()));
  EXPECT_FALSE(fs::exists(missing));  // nothing is created
  // A folder cannot be opened for reading and writing, so this fails with -1 as well.
  EXPECT_EQ(-1, platform::OpenDescriptorReadWrite(dir.path().string().c_str()));
}

TEST(StdioTest, ModesCreateTruncateAppendAndRead) {
  TempDir dir;
  const std::string path = dir.File("text.txt");
  // Reading a missing file fails and creates nothing, unlike the w and a modes used next.
  EXPECT_EQ(nullptr, platform::OpenStdioFile(path.c_str(), "rt"));
  EXPECT_FALSE(fs::exists(path));

  std::FILE* file = platform::OpenStdioFile(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fputs("first", file);
  std::fclose(file);

  file = platform::OpenStdioFile(path.c_str(), "ab");
  ASSERT_NE(nullptr, file);
  std::fputs(" second", file);
  std::fclose(file);
  EXPECT_EQ("first second", ReadFile(path));

  // r+b writes from the start without cutting the file, so FIRST overwrites first and the rest
  // stays.
  file = platform::OpenStdioFile(path.c_str(), "r+b");
  ASSERT_NE(nullptr, file);
  std::fputs("FIRST", file);
  std::fclose(file);
  EXPECT_EQ("FIRST second", ReadFile(path));

  // w cuts an existing file to nothing.
  file = platform::OpenStdioFile(path.c_str(), "w");
  ASSERT_NE(nullptr, file);
  std::fclose(file);
  EXPECT_EQ("", ReadFile(path));

  EXPECT_EQ(nullptr, platform::OpenStdioFile(dir.path().string().c_str(), "rt"));
}

TEST(FilesTest, RemoveFileRemovesOnlyFiles) {
  TempDir dir;
  const std::string file = dir.File("gone.txt");
  const std::string folder = dir.File("folder");
  WriteFile(file, "x");
  fs::create_directory(folder);
  EXPECT_TRUE(platform::RemoveFile(file.c_str()).ok());
  EXPECT_FALSE(fs::exists(file));
  // A failure says which file and why, as the system's error.
  const Status missing = platform::RemoveFile(file.c_str());
  EXPECT_EQ(StatusCode::kRemoveFailed, missing.code());
  EXPECT_EQ(ENOENT, missing.osError());
  EXPECT_EQ(file, missing.subject());
  // A folder is not removed: the failure carries EISDIR and the folder stays.
  const Status notAFile = platform::RemoveFile(folder.c_str());
  EXPECT_EQ(StatusCode::kRemoveFailed, notAFile.code());
  EXPECT_EQ(EISDIR, notAFile.osError());
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(FilesTest, MakeDirectoryMakesOneLevel) {
  TempDir dir;
  const std::string folder = dir.File("made");
  EXPECT_TRUE(platform::MakeDirectory(folder.c_str()).ok());
  EXPECT_TRUE(fs::is_directory(folder));
  // Already there as a folder.
  EXPECT_TRUE(platform::MakeDirectory(folder.c_str()).ok());

  // A failure says which folder and why, as the system's error.
  const std::string file = dir.File("file");
  WriteFile(file, "x");
  // A file holding the name is a failure with EEXIST, reported under kCannotOpen, and the file is
  // left as it was.
  const Status overFile = platform::MakeDirectory(file.c_str());
  EXPECT_EQ(StatusCode::kCannotOpen, overFile.code());
  EXPECT_EQ(EEXIST, overFile.osError());
  EXPECT_EQ(file, overFile.subject());
  EXPECT_TRUE(fs::is_regular_file(file));

  // Only one level is made: a missing parent gives ENOENT and is not created.
  const std::string orphan = dir.File("no/parent");
  const Status noParent = platform::MakeDirectory(orphan.c_str());
  EXPECT_EQ(StatusCode::kCannotOpen, noParent.code());
  EXPECT_EQ(ENOENT, noParent.osError());
  EXPECT_EQ(orphan, noParent.subject());
  EXPECT_FALSE(fs::exists(dir.File("no")));

  // A null path is refused as an invalid argument.
  EXPECT_EQ(StatusCode::kInvalidArgument, platform::MakeDirectory(nullptr).code());
}

}  // namespace
