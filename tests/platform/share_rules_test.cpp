// The share rules of the platform layer, which keep a mounted package safe from the library's own
// writers: while a file is mapped, every way of writing, removing or replacing it fails and leaves
// it as it was, reading it still works, and everything works again once it is unmapped. A file
// held open for writing can be neither mapped nor opened for writing a second time.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/descriptor_io.h"
#include "platform/file_replacement.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "respack/respack.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using testing_support::PackageBytes;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kContent = PackageBytes({{"Data\\a.txt", "hello"}, {"b.bin", "0123456789"}});

bool CanOpenStdio(const std::string& path, const char* mode) {
  std::FILE* file = platform::OpenStdioFile(path.c_str(), mode);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// One way of writing to the file at `target`. Anything it opens it closes again; `spare` is
// another file in the same folder that it may use.
struct WriteAttempt {
  const char* name;
  bool (*attempt)(const std::string& target, const std::string& spare);
};

const WriteAttempt kWriteAttempts[] = {
    {"DescriptorReadWrite",
     [](const std::string& target, const std::string&) {
       const int fd = platform::OpenDescriptorReadWrite(target.c_str());
       if (fd < 0) return false;
       platform::CloseDescriptor(fd);
       return true;
     }},
    {"StdioWrite",
     [](const std::string& target, const std::string&) { return CanOpenStdio(target, "wb"); }},
    {"StdioUpdate",
     [](const std::string& target, const std::string&) { return CanOpenStdio(target, "r+b"); }},
    {"StdioAppend",
     [](const std::string& target, const std::string&) { return CanOpenStdio(target, "ab"); }},
    {"StdioWriteUpdate",
     [](const std::string& target, const std::string&) { return CanOpenStdio(target, "w+b"); }},
    {"Remove", [](const std::string& target,
                  const std::string&) { return platform::RemoveFile(target.c_str()).ok(); }},
    {"ReplaceOnto",
     [](const std::string& target, const std::string& spare) {
       // The file replacement, with the spare file's bytes as the new content.
       platform::FileReplacement replacement;
       if (!replacement.Begin(target.c_str()).ok()) return false;
       const std::string bytes = testing_support::ReadFile(spare);
       return replacement.Content().Write(bytes.data(), uint32_t(bytes.size())).ok() &&
              replacement.Commit().ok();
     }},
};

void PrintTo(const WriteAttempt& attempt, std::ostream* out) {
  *out << attempt.name;
}

class WhileMappedTest : public testing::TestWithParam<WriteAttempt> {};

TEST_P(WhileMappedTest, FailsWithoutChangingTheFileAndWorksAfterUnmapping) {
  TempDir dir;
  const std::string target = dir.File("mounted.pkg");
  const std::string spare = dir.File("spare.pkg");
  WriteFile(target, kContent);
  WriteFile(spare, "spare bytes");

  platform::MappedFile mapped;
  ASSERT_TRUE(platform::MapFileReadOnly(target.c_str(), &mapped));
  EXPECT_FALSE(GetParam().attempt(target, spare));
  EXPECT_EQ(kContent, ReadFile(target));
  EXPECT_EQ(kContent, std::string(reinterpret_cast<const char*>(mapped.data), mapped.size));
  EXPECT_TRUE(std::filesystem::exists(spare));

  platform::UnmapFile(&mapped);
  EXPECT_TRUE(GetParam().attempt(target, spare));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, WhileMappedTest, testing::ValuesIn(kWriteAttempts),
                         [](const testing::TestParamInfo<WriteAttempt>& param) {
                           return std::string(param.param.name);
                         });

TEST(ShareRulesTest, MappedFileCanStillBeReadAndMappedAgain) {
  TempDir dir;
  const std::string path = dir.File("mounted.pkg");
  WriteFile(path, kContent);
  platform::MappedFile first;
  platform::MappedFile second;
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &first));
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &second));

  std::FILE* file = platform::OpenStdioFile(path.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  std::string bytes(kContent.size() + 1, '\0');
  bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
  std::fclose(file);
  EXPECT_EQ(kContent, bytes);
  EXPECT_EQ(kContent, std::string(reinterpret_cast<const char*>(second.data), second.size));

  // The file stays protected until the last mapping goes.
  platform::UnmapFile(&first);
  EXPECT_EQ(-1, platform::OpenDescriptorReadWrite(path.c_str()));
  platform::UnmapFile(&second);
  const int fd = platform::OpenDescriptorReadWrite(path.c_str());
  EXPECT_GE(fd, 0);
  if (fd >= 0) platform::CloseDescriptor(fd);
}

// Two ways of holding a file open for writing; while one is held, the file cannot be mapped and
// no second writer gets in.
struct Writer {
  const char* name;
  bool (*open)(const std::string& path, std::FILE** stream, int* fd);
};

const Writer kWriters[] = {
    {"Descriptor",
     [](const std::string& path, std::FILE**, int* fd) {
       *fd = platform::OpenDescriptorReadWrite(path.c_str());
       return *fd >= 0;
     }},
    {"StdioUpdate",
     [](const std::string& path, std::FILE** stream, int*) {
       *stream = platform::OpenStdioFile(path.c_str(), "r+b");
       return *stream != nullptr;
     }},
};

void PrintTo(const Writer& writer, std::ostream* out) {
  *out << writer.name;
}

class WhileWrittenTest : public testing::TestWithParam<Writer> {};

TEST_P(WhileWrittenTest, FileCannotBeMappedOrWrittenAgainUntilClosed) {
  TempDir dir;
  const std::string path = dir.File("edited.pkg");
  WriteFile(path, kContent);
  std::FILE* stream = nullptr;
  int fd = -1;
  ASSERT_TRUE(GetParam().open(path, &stream, &fd));

  platform::MappedFile mapped;
  const respack::Status refused = platform::MapFileReadOnly(path.c_str(), &mapped);
  EXPECT_FALSE(refused);
  // The refusal says the file is busy, not that it is missing or unreadable.
  EXPECT_EQ(respack::StatusCode::kCannotOpen, refused.code());
  EXPECT_EQ(EBUSY, refused.osError());
  EXPECT_EQ(nullptr, mapped.data);
  EXPECT_FALSE(CanOpenStdio(path, "r+b"));
  EXPECT_FALSE(CanOpenStdio(path, "wb"));
  EXPECT_EQ(-1, platform::OpenDescriptorReadWrite(path.c_str()));
  EXPECT_TRUE(CanOpenStdio(path, "rb"));
  EXPECT_EQ(kContent, ReadFile(path));

  if (stream != nullptr) std::fclose(stream);
  if (fd >= 0) platform::CloseDescriptor(fd);
  ASSERT_TRUE(platform::MapFileReadOnly(path.c_str(), &mapped));
  platform::UnmapFile(&mapped);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, WhileWrittenTest, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<Writer>& param) {
                           return std::string(param.param.name);
                         });

// The mapping carries no name, so packages of the same file name in different folders, mapped at
// the same time, each show their own bytes.
TEST(ShareRulesTest, SameFileNameInTwoFoldersMapsIndependently) {
  TempDir dir;
  const std::string first = dir.File("one/game.pkg");
  const std::string second = dir.File("two/game.pkg");
  const std::string secondContent = PackageBytes({{"other.txt", std::string(3000, 'z')}});
  WriteFile(first, kContent);
  WriteFile(second, secondContent);

  platform::MappedFile one;
  platform::MappedFile two;
  ASSERT_TRUE(platform::MapFileReadOnly(first.c_str(), &one));
  ASSERT_TRUE(platform::MapFileReadOnly(second.c_str(), &two));
  EXPECT_EQ(kContent, std::string(reinterpret_cast<const char*>(one.data), one.size));
  EXPECT_EQ(secondContent, std::string(reinterpret_cast<const char*>(two.data), two.size));
  platform::UnmapFile(&one);
  platform::UnmapFile(&two);
}

// A package mounted through the shared library, loaded the way a host loads it, is protected for as
// long as the library stays loaded, and unloading the library unmaps it.
TEST(ShareRulesTest, PackageMountedByTheLibraryIsReleasedWhenItIsUnloaded) {
  TempDir dir;
  const std::string path = dir.File("mounted.pkg");
  WriteFile(path, kContent);
  std::string error;
  void* library = platform::LoadSharedLibrary(
      platform::NativePath(RESPACK_SHARED_LIBRARY_PATH).c_str(), &error);
  ASSERT_NE(nullptr, library) << error;
  const auto addPackage = reinterpret_cast<AddPackageFunction>(
      platform::FindSharedLibrarySymbol(library, "AddPackage"));
  ASSERT_NE(nullptr, addPackage);

  EXPECT_EQ(1, addPackage(path.c_str()));
  EXPECT_FALSE(CanOpenStdio(path, "r+b"));
  EXPECT_EQ(kContent, ReadFile(path));

  ASSERT_TRUE(platform::UnloadSharedLibrary(library));
  EXPECT_TRUE(CanOpenStdio(path, "r+b"));
  EXPECT_TRUE(platform::RemoveFile(path.c_str()).ok());
}

TEST(NativePathTest, UnixPathsBecomeDriveZUnderWindows) {
#ifdef _WIN32
  EXPECT_EQ("Z:\\work\\x\\respack.dll", platform::NativePath("/work/x/respack.dll"));
#else
  EXPECT_EQ("/work/x/respack.dll", platform::NativePath("/work/x/respack.dll"));
#endif
  EXPECT_EQ("C:\\a\\b.pkg", platform::NativePath("C:\\a\\b.pkg"));
  EXPECT_EQ("relative/b.pkg", platform::NativePath("relative/b.pkg"));
}

}  // namespace
