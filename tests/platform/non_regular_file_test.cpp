// Every open of this layer takes regular files only: a FIFO, a device or a socket is refused at
// once, never waited on, and left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

namespace fs = std::filesystem;
using testing_support::FinishesWithoutBlocking;
using testing_support::TempDir;
using testing_support::WriteFile;

// One way of opening a file through the layer; true when it gave something back (which it then
// releases).
struct OpenCase {
  const char* name;
  // Returns true only when the layer handed back something usable; each case releases what it got
  // before returning, so the same path can be tried again by the next case.
  std::function<bool(const char* path)> open;
};

// Only a null stream counts as a refusal, so a stream returned for a FIFO or a device fails the
// test even though it is closed at once.
bool OpensStdio(const char* path, const char* mode) {
  std::FILE* file = platform::OpenStdioFile(path, mode);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Every open the layer offers, each run through every test of the suite below; the names become
// the test names, so they stay letters and digits only.
const OpenCase kOpens[] = {
    {"MapFileReadOnly",
     [](const char* path) {
       platform::MappedFile mapped;
       // Only an ok status counts as opened; UnmapFile runs either way, so it must accept a
       // mapping that never succeeded.
       const bool opened = platform::MapFileReadOnly(path, &mapped).ok();
       platform::UnmapFile(&mapped);
       return opened;
     }},
    {"StdioRb", [](const char* path) { return OpensStdio(path, "rb"); }},
    {"StdioRt", [](const char* path) { return OpensStdio(path, "rt"); }},
    {"StdioWb", [](const char* path) { return OpensStdio(path, "wb"); }},
    {"StdioRPlusB", [](const char* path) { return OpensStdio(path, "r+b"); }},
    {"StdioAb", [](const char* path) { return OpensStdio(path, "ab"); }},
    {"DescriptorReadWrite",
     [](const char* path) {
       // Any negative descriptor is taken as a refusal.
       const int fd = platform::OpenDescriptorReadWrite(path);
       if (fd < 0) return false;
       platform::CloseDescriptor(fd);
       return true;
     }},
};

class NonRegularFileTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(NonRegularFileTest, AFifoIsRefusedWithoutWaitingAndStaysAFifo) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  // Skipped rather than failed where no FIFO can be made, so the suite still passes on such
  // platforms.
  if (!platform::MakeFifo(fifo.c_str())) GTEST_SKIP() << "this platform has no FIFOs";
  // Starts as true so that a callback that never assigns it is not mistaken for a refusal.
  bool opened = true;
  EXPECT_TRUE(FinishesWithoutBlocking([&] { opened = GetParam().open(fifo.c_str()); }, fifo))
      << "the open waited for a partner at the other end of the FIFO";
  EXPECT_FALSE(opened);
  // Still a FIFO afterwards: the write modes ("wb", "ab") must not have swapped it for a new
  // regular file.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_P(NonRegularFileTest, ADeviceIsRefused) {
#ifdef _WIN32
  // The Windows null device, reachable by this bare name from any folder.
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  EXPECT_FALSE(GetParam().open(device));
}

TEST_P(NonRegularFileTest, ARegularFileAndALinkToOneStillOpen) {
  TempDir dir;
  const std::string file = dir.File("file.bin");
  WriteFile(file, "content");
  // Also runs with "wb", which truncates the file to empty.
  EXPECT_TRUE(GetParam().open(file.c_str()));
#ifndef _WIN32
  const std::string link = dir.File("link.bin");
  fs::create_symlink(file, link);
  WriteFile(file, "content");  // "wb" above emptied it, and an empty file cannot be mapped
  EXPECT_TRUE(GetParam().open(link.c_str()));
  // The link is still a link, so the open followed it rather than replacing it with a regular
  // file.
  EXPECT_TRUE(fs::is_symlink(link));
#endif
}

INSTANTIATE_TEST_SUITE_P(EveryOpen, NonRegularFileTest, ::testing::ValuesIn(kOpens),
                         [](const ::testing::TestParamInfo<OpenCase>& param) {
                           return std::string(param.param.name);
                         });

#ifdef _WIN32
TEST(DeviceNameTest, ReservedDeviceNamesAreRefusedInAnyFolder) {
  TempDir dir;
  // Reserved device names, in any case and with or without an extension, refer to devices rather
  // than to files in the folder.
  for (const char* name : {"CON", "nul.txt", "com1", "LPT9.pkg", "aux", "prn"}) {
    const std::string path = dir.File(name);
    EXPECT_EQ(nullptr, platform::OpenStdioFile(path.c_str(), "rb")) << name;
    // A refusal from the descriptor open is exactly -1, not just any negative value.
    EXPECT_EQ(-1, platform::OpenDescriptorReadWrite(path.c_str())) << name;
  }
}
#endif

TEST(FolderSearchKindTest, ItemsAreFoldersRegularFilesOrNeither) {
  TempDir dir;
  WriteFile(dir.File("file.txt"), "x");
  fs::create_directory(dir.File("folder"));
  struct Expected {
    const char* name;
    bool folder;
    bool regular;
  };
  std::vector<Expected> expected = {{"file.txt", false, true}, {"folder", true, false}};
#ifndef _WIN32
  fs::create_symlink(dir.File("file.txt"), dir.File("link.txt"));
  fs::create_symlink(dir.File("nowhere"), dir.File("broken.txt"));
  expected.push_back({"link.txt", false, true});
  // A dangling link reports neither kind, since what it points to does not exist.
  expected.push_back({"broken.txt", false, false});
#endif
  // The FIFO is expected only where it could be made.
  if (platform::MakeFifo(dir.File("pipe").c_str())) expected.push_back({"pipe", false, false});
  // The kinds as a listing of the folder reports them.
  std::map<std::string, std::pair<bool, bool>> found;
  platform::FolderSearch search;
  // "*.*" lists every item, "." and ".." included; those two are not in the expected list and are
  // ignored.
  const std::string pattern = dir.File("*.*");
  for (bool more = search.Start(pattern.c_str()); more; more = search.Next()) {
    found[search.Name()] = {search.IsDirectory(), search.IsRegularFile()};
  }
  for (const Expected& e : expected) {
    // Each expected item must appear in the listing; a map key can appear only once, so a missing
    // name fails here before its kinds are compared.
    ASSERT_EQ(1u, found.count(e.name)) << e.name;
    EXPECT_EQ(e.folder, found[e.name].first) << e.name;
    EXPECT_EQ(e.regular, found[e.name].second) << e.name;
  }
}

}  // namespace
