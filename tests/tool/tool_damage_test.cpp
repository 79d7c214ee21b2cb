// Damaged packages and hostile entry names: what verify, list, cat and extract make of them.
#include <gtest/gtest.h>

#include <filesystem>

#include "package/mapped_package.h"
#include "package_contents.h"
#include "support/tool_testing.h"
#include "util/status.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::Compress;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using namespace tool_testing;
using testing_support::TestEntry;

namespace {

// Three entries whose middle one is spoiled by `damage`, which receives the packed bytes of the
// middle entry and its directory words and may change any of them.
struct Damage {
  const char* what;
  void (*apply)(std::string& packed, uint32_t& size, uint32_t& offset);
};

const TestEntry kEntries[] = {
    {"one.txt", "the first entry, which stays sound"},
    {"dir\\two.txt", std::string(4000, 't') + "the middle entry"},
    {"three.txt", "the last entry, which stays sound too"},
};

std::string PackageWithDamagedMiddle(const Damage& damage) {
  std::string data;
  std::string directory;
  for (size_t i = 0; i < 3; ++i) {
    std::string packed = Compress(kEntries[i].content);
    uint32_t size = uint32_t(kEntries[i].content.size());
    uint32_t offset = uint32_t(16 + data.size());
    const uint32_t packedSize = uint32_t(packed.size());
    if (i == 1) damage.apply(packed, size, offset);
    directory += DirectoryRecordBytes(kEntries[i].name, 0, offset, size, packedSize);
    data += packed;
  }
  return HeaderBytes(100, 3, uint32_t(16 + data.size()), uint32_t(directory.size())) + data +
         directory;
}

const Damage kDamages[] = {
    {"a flipped byte in the packed data",
     [](std::string& packed, uint32_t&, uint32_t&) { packed[packed.size() / 2] ^= 0x5A; }},
    {"a flipped checksum byte",
     [](std::string& packed, uint32_t&, uint32_t&) { packed.back() = char(~packed.back()); }},
    {"a recorded size one too large", [](std::string&, uint32_t& size, uint32_t&) { size += 1; }},
    {"a recorded size one too small", [](std::string&, uint32_t& size, uint32_t&) { size -= 1; }},
    {"an offset past the data",
     [](std::string&, uint32_t&, uint32_t& offset) { offset += 1u << 20; }},
    {"a size no packed bytes can hold",
     [](std::string&, uint32_t& size, uint32_t&) { size = 0xFFFFFFF0u; }},
};

TEST(ToolDamageTest, EveryCommandThatReadsEntriesFindsTheDamagedOne) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    TempDir dir;
    const std::string package = dir.File("damaged.pkg");
    WriteFile(package, PackageWithDamagedMiddle(damage));

    const ToolRun verify = RunTool({"verify", package});
    EXPECT_EQ(1, verify.exitCode);
    EXPECT_TRUE(Contains(verify.err, "entry 'dir\\two.txt' is damaged")) << verify.err;
    EXPECT_FALSE(Contains(verify.err, "one.txt")) << verify.err;
    EXPECT_FALSE(Contains(verify.err, "three.txt")) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "3 entries checked, 1 damaged")) << verify.out;

    const ToolRun cat = RunTool({"cat", package, "DIR/TWO.TXT"});
    EXPECT_EQ(1, cat.exitCode);
    EXPECT_EQ("", cat.bytes);
    EXPECT_TRUE(Contains(cat.err, "is damaged")) << cat.err;
    EXPECT_EQ(kEntries[2].content, RunTool({"cat", package, "three.txt"}).bytes);
    // Every entry named: the sound ones are written, the damaged one is reported, and cat fails.
    const ToolRun all = RunTool({"cat", package, "*"});
    EXPECT_EQ(1, all.exitCode);
    EXPECT_EQ(kEntries[0].content + kEntries[2].content, all.bytes);
    EXPECT_TRUE(Contains(all.err, "entry 'dir\\two.txt' is damaged")) << all.err;

    // The sound entries are still extracted; the damaged one is not written at all.
    const std::string destination = dir.File("out");
    const ToolRun extract = RunTool({"extract", "-C", destination, package});
    EXPECT_EQ(1, extract.exitCode);
    EXPECT_TRUE(Contains(extract.err, "entry 'dir\\two.txt' is damaged")) << extract.err;
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"one.txt", kEntries[0].content}, {"three.txt", kEntries[2].content}}),
              ReadTree(destination));

    // list reads only the directory, which is sound.
    EXPECT_EQ(0, RunTool({"list", package}).exitCode);
  }
}

// Damage is said as damage with the record's numbers; a shortage of memory says nothing about the
// entry's bytes and is not called damage.
TEST(ToolDamageTest, AnEntryThatCannotBeReadForWantOfMemoryIsNotCalledDamaged) {
  TempDir dir;
  const std::string package = dir.File("sound.pkg");
  WriteFile(package, testing_support::PackageBytes({kEntries[0]}));
  CMappedPackage reader;
  tool::PackageDirectory directory;
  ASSERT_TRUE(tool::ReadPackage(package, reader, directory).ok());
  const DirectoryEntry& entry = directory.entries.at(0);
  const std::string size = std::to_string(kEntries[0].content.size());
  struct Case {
    Status status;
    std::string message;
  };
  const Case cases[] = {
      {Status(StatusCode::kDamaged, StatusDetail::kShortOutput),
       "entry 'one.txt' is damaged: it inflates to fewer bytes than the recorded " + size},
      {Status(StatusCode::kDamaged, StatusDetail::kLongOutput),
       "entry 'one.txt' is damaged: it inflates to more bytes than the recorded " + size},
      {Status(StatusCode::kNoMemory, StatusDetail::kNoDecompressor),
       "entry 'one.txt' cannot be read: " +
           Status(StatusCode::kNoMemory, StatusDetail::kNoDecompressor).Reason()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, tool::EntryFailureMessage(reader, entry, c.status));
  }
}

// The last entry's record claims a few bytes of the directory after its own zlib stream. The stream
// still inflates (bytes after its end are ignored), but the entry is damage: verify and cat refuse
// it, and no edit touches the package, since rewriting the directory would leave the entry
// pointing at other bytes or past the end of the file.
TEST(ToolDamageTest, PackedBytesRunningIntoTheDirectoryAreDamageThatNoEditTouches) {
  TempDir dir;
  const std::string package = dir.File("p.pkg");
  const std::string source = dir.File("source.txt");
  WriteFile(source, "new content for an add");
  const std::string first = Compress(kEntries[0].content);
  const std::string last = Compress(kEntries[2].content);
  const uint32_t lastOffset = uint32_t(16 + first.size());
  const uint32_t dataEnd = lastOffset + uint32_t(last.size());
  const uint32_t claimed = uint32_t(last.size()) + 6;
  const std::string directory =
      DirectoryRecordBytes(kEntries[0].name, 0, 16, uint32_t(kEntries[0].content.size()),
                           uint32_t(first.size())) +
      DirectoryRecordBytes(kEntries[2].name, 0, lastOffset, uint32_t(kEntries[2].content.size()),
                           claimed);
  const std::string bytes =
      HeaderBytes(100, 2, dataEnd, uint32_t(directory.size())) + first + last + directory;
  WriteFile(package, bytes);

  const ToolRun verify = RunTool({"verify", package});
  EXPECT_EQ(1, verify.exitCode);
  EXPECT_TRUE(Contains(
      verify.err, "entry 'three.txt' is damaged: its packed bytes (" + std::to_string(claimed) +
                      " at offset " + std::to_string(lastOffset) +
                      ") run past the data region's end at offset " + std::to_string(dataEnd)))
      << verify.err;
  EXPECT_FALSE(Contains(verify.err, "one.txt")) << verify.err;
  EXPECT_TRUE(Contains(verify.out, "2 entries checked, 1 damaged")) << verify.out;
  EXPECT_EQ(1, RunTool({"cat", package, "three.txt"}).exitCode);
  EXPECT_EQ(kEntries[0].content, RunTool({"cat", package, "ONE.TXT"}).bytes);
  // The directory itself reads whole: list shows both records.
  const ToolRun list = RunTool({"list", package});
  EXPECT_EQ(0, list.exitCode) << list.err;
  EXPECT_TRUE(Contains(list.out, "one.txt") && Contains(list.out, "three.txt")) << list.out;

  struct Edit {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Edit edits[] = {
      {{"add", package, source, "--as", "one.txt"}, "run past the data region's end"},
      {{"add", "--level", "9", package, source, "--as", "one.txt"},
       "run past the data region's end"},
      {{"add", package, source, "--as", "new.txt"}, "run past the data region's end"},
      // A delete that keeps the damaged entry is refused; one that takes it out is done (below).
      {{"delete", package, "one.txt"},
       "entry 'three.txt' is damaged: the packed bytes lie outside the data region"},
      {{"compact", package}, "run past the data region's end"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.arguments[0] + " " + edit.arguments.back());
    const ToolRun run = RunTool(edit.arguments);
    EXPECT_EQ(1, run.exitCode);
    EXPECT_TRUE(Contains(run.err, edit.reason)) << run.err;
    EXPECT_TRUE(ReadFile(package) == bytes);
    EXPECT_EQ((std::vector<std::string>{"p.pkg", "source.txt"}),
              testing_support::FolderNames(dir.path()));
  }
  // Replacing the damaged entry takes it out too.
  const ToolRun replaced = RunTool({"add", package, "--as", "THREE.TXT", dir.File("source.txt")});
  EXPECT_EQ(0, replaced.exitCode) << replaced.err;
  EXPECT_EQ(0, RunTool({"verify", package}).exitCode);
  EXPECT_EQ(ReadFile(dir.File("source.txt")), RunTool({"cat", package, "three.txt"}).bytes);
  EXPECT_EQ(kEntries[0].content, RunTool({"cat", package, "one.txt"}).bytes);

  WriteFile(package, bytes);
  const ToolRun deleted = RunTool({"delete", package, "three.txt"});
  EXPECT_EQ(0, deleted.exitCode) << deleted.err;
  EXPECT_EQ(0, RunTool({"verify", package}).exitCode);
  EXPECT_EQ(kEntries[0].content, RunTool({"cat", package, "one.txt"}).bytes);
}

TEST(ToolDamageTest, ADirectoryCutShortIsReportedAfterTheReadableRecords) {
  TempDir dir;
  const std::string package = dir.File("cut.pkg");
  std::string bytes = PackageBytes({kEntries[0], kEntries[1], kEntries[2]});
  bytes.resize(bytes.size() - 3);  // into the last record's words
  WriteFile(package, bytes);

  const ToolRun list = RunTool({"list", package});
  EXPECT_EQ(1, list.exitCode);
  EXPECT_TRUE(Contains(list.out, "one.txt") && Contains(list.out, "dir\\two.txt")) << list.out;
  EXPECT_FALSE(Contains(list.out, "three.txt")) << list.out;
  EXPECT_TRUE(Contains(list.err, "damaged directory: record 3 of 3")) << list.err;

  const ToolRun verify = RunTool({"verify", package});
  EXPECT_EQ(1, verify.exitCode);
  EXPECT_TRUE(Contains(verify.out, "the directory is damaged")) << verify.out;

  const ToolRun add = RunTool({"delete", package, "one.txt"});
  EXPECT_EQ(1, add.exitCode);
  EXPECT_TRUE(Contains(add.err, "not editing it")) << add.err;
  EXPECT_TRUE(ReadFile(package) == bytes);
}

// A name longer than any writer stores is damage like a record cut short: the records before it
// are listed, and nothing edits the package.
TEST(ToolDamageTest, ANameTooLongIsReportedAfterTheReadableRecords) {
  TempDir dir;
  const std::string package = dir.File("long.pkg");
  const std::string bytes = HeaderBytes(100, 2, 16, 0) +
                            DirectoryRecordBytes("short", 0, 16, 0, 0) +
                            DirectoryRecordBytes(std::string(300, 'n'), 0, 16, 0, 0);
  WriteFile(package, bytes);

  const ToolRun list = RunTool({"list", package});
  EXPECT_EQ(1, list.exitCode);
  EXPECT_TRUE(Contains(list.out, "short")) << list.out;
  EXPECT_FALSE(Contains(list.out, "nnnn")) << list.out;
  EXPECT_TRUE(Contains(list.err, "damaged directory: record 2 of 2 has a name of 300 bytes"))
      << list.err;

  const ToolRun edit = RunTool({"delete", package, "short"});
  EXPECT_EQ(1, edit.exitCode);
  EXPECT_TRUE(ReadFile(package) == bytes);
}

TEST(ToolDamageTest, AHeaderThatCannotBeAPackagesIsRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"negative count", HeaderBytes(100, -1, 16, 0), "negative entry count"},
      {"directory past the end", HeaderBytes(100, 1, 5000, 0) + "xx", "lies outside the file"},
      {"directory inside the header", HeaderBytes(100, 1, 4, 0) + "xx",
       "lies inside the 16-byte header"},
  };
  for (const Case& c : cases) {
    const std::string package = dir.File("bad.pkg");
    WriteFile(package, c.bytes);
    for (const char* command : {"list", "verify"}) {
      const ToolRun run = RunTool({command, package});
      EXPECT_EQ(1, run.exitCode) << c.what;
      EXPECT_TRUE(Contains(run.err, c.reason)) << c.what << ": " << run.err;
    }
  }
}

// Names that must not be written: each is extracted from a package beside one sound entry.
TEST(ToolDamageTest, ExtractRefusesNamesThatLeaveTheDestination) {
  TempDir dir;
  const std::string outsideAbsolute = dir.File("escaped-absolute.txt");
  struct Case {
    std::string name;
    const char* reason;
    std::string shown = "";  // how the message shows the name, when not as it is
  };
  const Case cases[] = {
      {"../escaped.txt", "climbs out of the destination"},
      {"..\\escaped.txt", "climbs out of the destination"},
      {"sub/../../escaped.txt", "climbs out of the destination"},
      {"sub\\..\\..\\..\\escaped.txt", "climbs out of the destination"},
      {"/escaped.txt", "is absolute"},
      {"\\escaped.txt", "is absolute"},
      {outsideAbsolute, ""},  // a leading '/' here, a drive on Windows
      {"C:escaped.txt", "contains ':'"},
      {"c:\\escaped.txt", "contains ':'"},
      {"file.txt:stream", "contains ':'"},
      {"", "the name is empty"},
      {"folder\\", "ends in a separator"},
      {"sub/..", "leaves no file name"},
      {"CON", "names a Windows device"},
      {"sub/nul.txt", "names a Windows device"},
      {"trailing.", "ends in a dot or a space"},
      {"bell\a.txt", "control character", "bell\\x07.txt"},  // escaped for the terminal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("entry name '" + c.name + "'");
    const std::string package = dir.File("hostile.pkg");
    WriteFile(package, PackageBytes({{c.name, "should not be written"}, {"ok.txt", "sound"}}));
    const std::string destination = dir.File("dest");
    const ToolRun run = RunTool({"extract", "-C", destination, package});
    EXPECT_EQ(1, run.exitCode);
    const std::string shown = c.shown.empty() ? c.name : c.shown;
    EXPECT_TRUE(Contains(run.err, "refused entry '" + shown + "': ")) << run.err;
    EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
    EXPECT_TRUE(Contains(run.out, "1 entry extracted into " + destination + ", 1 refused"))
        << run.out;
    // Only the sound entry was written, and nothing appeared beside the destination.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"ok.txt", "sound"}}),
              ReadTree(destination));
    EXPECT_EQ((std::vector<std::string>{"dest", "hostile.pkg"}),
              testing_support::FolderNames(dir.path()));
    EXPECT_FALSE(fs::exists("/escaped.txt"));
    fs::remove_all(destination);
  }
}

// Links already in the destination: extract never writes through one. A link where a file goes
// is replaced by the file; a folder that is a link is not entered, and its entry is refused.
TEST(ToolDamageTest, ExtractNeverWritesThroughLinksInTheDestination) {
#ifdef _WIN32
  GTEST_SKIP() << "needs symbolic links";
#else
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link in dest, where it points
    std::string entry;
    bool refused;
  };
  const Case cases[] = {
      {"a link to a file outside", {{"a.txt", "../outside/victim.txt"}}, "a.txt", false},
      {"a link leading nowhere outside", {{"c.txt", "../outside/new.txt"}}, "c.txt", false},
      {"a link to an absolute path", {{"abs.txt", "@/victim.txt"}}, "abs.txt", false},
      {"a link to a file inside", {{"f.txt", "g.txt"}}, "f.txt", false},
      {"a linked folder", {{"sub", "../outside"}}, "sub/b.txt", true},
      {"a linked folder, other separator", {{"sub", "../outside"}}, "sub\\b.txt", true},
      {"a linked folder further down", {{"deep/d", "../../outside"}}, "deep/d/e.txt", true},
      {"a link to a folder inside", {{"in", "real"}}, "in/x.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string outside = dir.File("outside");
    WriteFile(outside + "/victim.txt", "victim");
    const std::string destination = dir.File("dest");
    fs::create_directories(fs::path(destination) / "real");
    WriteFile(destination + "/g.txt", "inside target");
    for (const auto& link : c.links) {
      const fs::path at = fs::path(destination) / link.first;
      fs::create_directories(at.parent_path());
      const std::string target =
          link.second[0] == '@' ? outside + link.second.substr(1) : link.second;
      fs::create_symlink(target, at);
    }
    const std::string package = dir.File("p.pkg");
    WriteFile(package, PackageBytes({{c.entry, "from the package"}, {"ok.txt", "sound"}}));

    const ToolRun run = RunTool({"extract", "-C", destination, package});
    EXPECT_EQ(c.refused ? 1 : 0, run.exitCode) << run.err;
    // Nothing outside the destination changed, and nothing appeared there.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"victim.txt", "victim"}}),
              ReadTree(outside));
    EXPECT_EQ("inside target", ReadFile(destination + "/g.txt"));
    EXPECT_EQ((std::vector<std::string>{}), testing_support::FolderNames(destination + "/real"));
    if (c.refused) {
      EXPECT_TRUE(Contains(run.err, "refused entry '" + c.entry + "': ")) << run.err;
      EXPECT_TRUE(Contains(run.err, "symbolic link")) << run.err;
      EXPECT_TRUE(fs::is_symlink(fs::path(destination) / c.links[0].first));
    } else {
      // The link made way for the file.
      const fs::path written = fs::path(destination) / c.entry;
      EXPECT_FALSE(fs::is_symlink(written));
      EXPECT_EQ("from the package", ReadFile(written.string()));
    }
    EXPECT_EQ("sound", ReadFile(destination + "/ok.txt"));
  }
#endif
}

TEST(ToolDamageTest, ExtractFollowsDotsThatStayInside) {
  TempDir dir;
  const std::string package = dir.File("dots.pkg");
  WriteFile(package, PackageBytes({{"a/../inside.txt", "1"},
                                   {"./b/./c.txt", "2"},
                                   {"d//e.txt", "3"},
                                   {"x\\y/..\\z.txt", "4"}}));
  const std::string destination = dir.File("dest");
  const ToolRun run = RunTool({"extract", "-C", destination, package});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"b/c.txt", "2"}, {"d/e.txt", "3"}, {"inside.txt", "1"}, {"x/z.txt", "4"}}),
            ReadTree(destination));
}

}  // namespace
