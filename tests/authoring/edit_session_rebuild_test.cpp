// An edit session that rebuilds its package: it starts empty, takes entries of the old package as
// they are (AddOriginal, AddOriginals) or packed anew, in the order it chooses, and compares each
// old entry with a file's bytes by inflating it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/package_edit_session.h"
#include "authoring/packed_file.h"
#include "package/entry_inflater.h"
#include "package/mapped_package.h"
#include "support/test_support.h"

using namespace respack;

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Four entries written by PackageBytes in this order, so their positions 0 to 3 are the ones
// AddOriginal, AddOriginals, InflateOriginal and OriginalHolds take. The 3000-byte entry packs
// much smaller than its size, and the last one is empty.
const std::vector<testing_support::TestEntry> kEntries = {
    {"one.txt", "the first entry, packed first"},
    {"dir\\two.bin", std::string(3000, 'x')},
    {"dir/three.txt", "third"},
    {"four", ""},
};

// One entry as read back: its name, its inflated content, and its packed bytes sliced straight
// from the file so they can be compared with a fresh Compress of the content.
struct Read {
  std::string name;
  std::string content;
  std::string packed;
};

// Walks the directory with FirstEntry and NextEntry and inflates each entry through ReadEntry. It
// cuts the packed bytes from a separate whole-file read at offset and packedSize. Failures are
// EXPECTs, so one bad entry is reported by name and the walk goes on.
std::vector<Read> ReadPackage(const std::string& path) {
  std::vector<Read> entries;
  CMappedPackage reader;
  EXPECT_TRUE(reader.Open(path.c_str()));
  const std::string bytes = ReadFile(path);
  CEntryInflater inflater;
  DirectoryEntry entry;
  for (bool found = reader.FirstEntry(entry); found; found = reader.NextEntry(entry)) {
    Read item{entry.name, std::string(entry.size, '\0'),
              bytes.substr(entry.offset, entry.packedSize)};
    // A zero-size entry gets a null buffer rather than a pointer into an empty string.
    EXPECT_EQ(StatusCode::kOk,
              reader
                  .ReadEntry(inflater, entry.size == 0 ? nullptr : &item.content[0], entry.size,
                             entry.offset, entry.packedSize)
                  .code())
        << entry.name;
    entries.push_back(item);
  }
  return entries;
}

class EditSessionRebuildTest : public ::testing::Test {
 protected:
  // The package is written before any test body runs. original_ keeps its bytes so that a test can
  // show the file is unchanged after a session ends without a commit.
  EditSessionRebuildTest() : package_(dir_.File("p.pkg")) {
    WriteFile(package_, testing_support::PackageBytes(kEntries));
    original_ = ReadFile(package_);
  }

  // With startEmpty the session's Directory begins empty, and entries come only from AddOriginal,
  // AddOriginals and AddPacked, in the order these are called.
  authoring::EditOptions Rebuild() const {
    authoring::EditOptions options;
    options.startEmpty = true;
    return options;
  }

  TempDir dir_;
  std::string package_;
  std::string original_;
};

TEST_F(EditSessionRebuildTest, EntriesAreTakenAsTheyAreInTheOrderChosen) {
  authoring::CPackageEditSession session;
  ASSERT_TRUE(session.Open(package_.c_str(), Rebuild()).ok());
  // Even though the new directory is empty, OriginalDirectory still lists all four old entries.
  ASSERT_EQ(kEntries.size(), session.OriginalDirectory().size());
  EXPECT_TRUE(session.Directory().empty()) << "a rebuild starts empty";

  // Two entries whose bytes follow one another, then one from before them; the second is left
  // out, and a new one comes last.
  ASSERT_TRUE(session.AddOriginals({2, 3}).ok());
  // Old entry 0 comes after 2 and 3, and entry 1 is never added, so its packed bytes must not
  // reach the new file.
  ASSERT_TRUE(session.AddOriginal(0).ok());
  authoring::PackedFile packed;
  const std::string fresh = testing_support::Compress("packed anew");
  packed.bytes.reset(new unsigned char[fresh.size()]);
  std::copy(fresh.begin(), fresh.end(), packed.bytes.get());
  // size is the inflated length: "packed anew" is 11 characters, while packedSize is the length of
  // the compressed bytes.
  packed.size = 11;
  packed.packedSize = uint32_t(fresh.size());
  ASSERT_TRUE(session.AddPacked("new.txt", packed).ok());
  ASSERT_TRUE(session.Commit().ok());

  const std::vector<Read> entries = ReadPackage(package_);
  ASSERT_EQ(4u, entries.size());
  // New positions 0, 1 and 2 come from old positions 2, 3 and 0.
  const size_t from[] = {2, 3, 0};
  for (size_t i = 0; i < 3; ++i) {
    const testing_support::TestEntry& old = kEntries[from[i]];
    EXPECT_EQ(old.name, entries[i].name);
    EXPECT_EQ(old.content, entries[i].content);
    // The packed bytes must match Compress of the old content byte for byte, not merely inflate to
    // the same text.
    EXPECT_EQ(testing_support::Compress(old.content), entries[i].packed) << old.name;
  }
  EXPECT_EQ("new.txt", entries[3].name);
  EXPECT_EQ("packed anew", entries[3].content);
  // Nothing else is in the file: no byte of the entry left out, nothing after the directory.
  uint64_t packedBytes = 0;
  uint64_t directoryBytes = 0;
  for (const Read& entry : entries) {
    packedBytes += entry.packed.size();
    directoryBytes += 18 + entry.name.size();
  }
  // The expected size is a 16-byte header, then every packed stream, then an 18-byte record plus
  // its name for each entry. For example, the "new.txt" record takes 18 + 7 = 25 bytes. Any
  // leftover bytes from entry 1 would make the file larger.
  EXPECT_EQ(16 + packedBytes + directoryBytes, fs::file_size(package_));
}

TEST_F(EditSessionRebuildTest, AnEntryHoldsOnlyTheSameBytes) {
  authoring::CPackageEditSession session;
  ASSERT_TRUE(session.Open(package_.c_str(), Rebuild()).ok());
  authoring::InflateScratch scratch;
  // held starts true, so only an explicit false answer from OriginalHolds counts as "does not
  // hold".
  const auto holds = [&](size_t position, const std::string& bytes) {
    bool held = true;
    const Status status =
        session.OriginalHolds(position, reinterpret_cast<const unsigned char*>(bytes.data()),
                              uint32_t(bytes.size()), scratch, &held);
    EXPECT_TRUE(status.ok()) << status.Message();
    return held;
  };
  for (size_t i = 0; i < kEntries.size(); ++i) {
    const std::string& content = kEntries[i].content;
    EXPECT_TRUE(holds(i, content)) << kEntries[i].name;
    // InflateOriginal fills scratch.content with the old entry's bytes. The same scratch is then
    // reused by the next holds call.
    ASSERT_TRUE(session.InflateOriginal(i, scratch).ok()) << i;
    EXPECT_EQ(content, std::string(scratch.content.begin(), scratch.content.end()))
        << kEntries[i].name;
    // An empty entry has no byte to alter, so it gets no twin.
    if (content.empty()) continue;
    // The same size and the same Adler-32: "aca" and "bab" sum alike, but are not the same.
    std::string twin = content;
    // The byte changes are +1, -2 and +1, so Adler-32's plain sum is unchanged. Its weighted sum
    // changes by n - 2(n-1) + (n-2) = 0, so it is unchanged too. For example, "aca" becomes "bab".
    twin[0] = char(twin[0] + 1);
    if (twin.size() >= 3) {
      twin[1] = char(twin[1] - 2);
      twin[2] = char(twin[2] + 1);
    }
    const uLong a =
        adler32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size()));
    const uLong b = adler32(0, reinterpret_cast<const Bytef*>(twin.data()), uInt(twin.size()));
    if (twin.size() >= 3) {
      // The collision is checked only when all three bytes were changed. A shorter twin differs in
      // one byte, so its checksum differs.
      EXPECT_EQ(a, b) << kEntries[i].name;
    }
    // Same size and the same checksum, yet not held: OriginalHolds must compare the bytes
    // themselves.
    EXPECT_FALSE(holds(i, twin)) << kEntries[i].name;
    EXPECT_FALSE(holds(i, content + "x")) << kEntries[i].name;
  }
  // A position equal to the entry count is one past the end.
  EXPECT_EQ(StatusCode::kInvalidArgument, session.InflateOriginal(kEntries.size(), scratch).code());
  EXPECT_EQ(StatusCode::kInvalidArgument, session.AddOriginal(kEntries.size()).code());
}

TEST_F(EditSessionRebuildTest, ARecordTooShortForAZlibStreamIsDamage) {
  // A record of six packed bytes: no zlib stream is that short.
  const std::string packed = testing_support::Compress("x");
  // A six-byte record must cut this stream short for the test to mean anything.
  ASSERT_GT(packed.size(), 6u);
  // Both records point at the same packed bytes at offset 16 with size 1. Only their packed
  // lengths differ.
  const std::string directory =
      testing_support::DirectoryRecordBytes("short", 0, 16, 1, 6) +
      testing_support::DirectoryRecordBytes("whole", 0, 16, 1, uint32_t(packed.size()));
  // Two records, with the directory placed right after the 16-byte header and the one packed
  // stream.
  WriteFile(package_, testing_support::HeaderBytes(100, 2, uint32_t(16 + packed.size()),
                                                   uint32_t(directory.size())) +
                          packed + directory);
  authoring::CPackageEditSession session;
  ASSERT_TRUE(session.Open(package_.c_str(), Rebuild()).ok());
  authoring::InflateScratch scratch;
  // The short record is kDamaged. The whole one reads the same bytes and succeeds, so only the
  // record's length is at fault.
  EXPECT_EQ(StatusCode::kDamaged, session.InflateOriginal(0, scratch).code());
  EXPECT_TRUE(session.InflateOriginal(1, scratch).ok());
  // A damaged entry holds nothing: its file is packed anew.
  bool held = true;
  const unsigned char one = 'x';
  // Damage is not an error here: the call succeeds and answers "not held".
  EXPECT_TRUE(session.OriginalHolds(0, &one, 1, scratch, &held).ok());
  EXPECT_FALSE(held);
}

TEST_F(EditSessionRebuildTest, AnAbandonedRebuildLeavesThePackageAndNoTemporary) {
  {
    authoring::CPackageEditSession session;
    ASSERT_TRUE(session.Open(package_.c_str(), Rebuild()).ok());
    // The session is destroyed at the end of this block without Commit.
    ASSERT_TRUE(session.AddOriginal(1).ok());
  }
  EXPECT_TRUE(original_ == ReadFile(package_));
  // Only p.pkg remains in the folder, so no temporary file of the abandoned rebuild is left
  // behind.
  EXPECT_EQ(std::vector<std::string>{"p.pkg"}, testing_support::FolderNames(dir_.path()));
}

TEST_F(EditSessionRebuildTest, OnlyARebuildTakesOriginalEntries) {
  authoring::CPackageEditSession session;
  // These are default options, without startEmpty.
  ASSERT_TRUE(session.Open(package_.c_str()).ok());
  authoring::InflateScratch scratch;
  EXPECT_EQ(StatusCode::kInvalidArgument, session.InflateOriginal(0, scratch).code());
  EXPECT_EQ(StatusCode::kInvalidArgument, session.AddOriginal(0).code());
  // An edit that starts from the copy still knows the directory it began with.
  EXPECT_EQ(kEntries.size(), session.OriginalDirectory().size());
}

}  // namespace
