// A mounted package that another program cuts short or rewrites: no load stops the process, a load
// whose bytes are gone fails or goes to the disk, and a load whose bytes are still there serves
// them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "manager_support.h"
#include "stream/stream.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using testing_support::Compress;
using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::ScopedCurrentDirectory;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

constexpr int kEntries = 6;

// Where each entry's packed bytes and directory record end in the package file.
struct Layout {
  std::vector<unsigned long> packedEnd;
  std::vector<unsigned long> recordEnd;
  unsigned long packedBegin3 = 0;
  unsigned long packedSize3 = 0;
  unsigned long directoryOffset = 0;
  unsigned long fileSize = 0;
};

enum class Change {
  kCut,              // cut the file to `at` bytes
  kCopiedOver,       // cut to 0 and write other bytes of the same length, as `cp` does
  kDataOverwritten,  // overwrite the data region in place with other bytes
};

struct ChangeCase {
  const char* label;
  Change change;
  unsigned long (*at)(const Layout&);  // the cut's offset, for kCut
};

std::string EntryName(int i) {
  return "data\\e" + std::to_string(i) + ".bin";
}

std::string DiskName(int i) {
  return "data/e" + std::to_string(i) + ".bin";
}

std::string Content(int i) {
  return Incompressible(12000 + size_t(i) * 1000, uint32_t(i + 1));  // several pages each
}

// Loads `name` as a host does (package first, then the disk); "<failed>" when nothing opens.
std::string Load(CPackageManager& manager, const std::string& name) {
  CStream* stream = manager.OpenFile(name.c_str(), OPEN_READ, true);
  if (stream == nullptr) return "<failed>";
  std::string content;
  char buffer[4096];
  for (unsigned n; (n = stream->Read(buffer, sizeof buffer)) != 0;) content.append(buffer, n);
  stream->Close();
  return content;
}

class CutPackageTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CutPackageTest, LoadsFailOrGoToTheDiskWhereBytesAreGone) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  ScopedCurrentDirectory inDir(dir.path());
  std::vector<TestEntry> entries;
  Layout layout;
  unsigned long offset = 16;
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back(TestEntry{EntryName(i), Content(i)});
    const unsigned long packed = Compress(Content(i)).size();
    if (i == 3) {
      layout.packedBegin3 = offset;
      layout.packedSize3 = packed;
    }
    offset += packed;
    layout.packedEnd.push_back(offset);
  }
  layout.directoryOffset = offset;
  for (int i = 0; i < kEntries; ++i) {
    offset += 18 + EntryName(i).size();
    layout.recordEnd.push_back(offset);
  }
  const std::string bytes = PackageBytes(entries);
  ASSERT_EQ(offset, bytes.size());
  layout.fileSize = offset;
  const std::string package = dir.File("cut.pkg");
  WriteFile(package, bytes);
  // Disk copies of every other entry, with other content: where the package cannot serve one of
  // these any more, the load goes to the disk.
  for (int i = 0; i < kEntries; i += 2)
    WriteFile(dir.File(DiskName(i)), "disk copy " + DiskName(i));

  CPackageManager manager(package.c_str());
  ASSERT_EQ(1u, manager.Packages().size());
  for (int i = 0; i < kEntries; ++i) ASSERT_EQ(Content(i), Load(manager, EntryName(i))) << i;

  unsigned long cut = layout.fileSize;  // bytes that stay the file's own
  bool changed = false;
  if (c.change == Change::kCut) {
    cut = c.at(layout);
    changed = platform::ChangeFileLength(package.c_str(), cut);
  } else if (c.change == Change::kCopiedOver) {
    std::string other = bytes;
    for (char& b : other) b = char(b ^ 0x5A);
    changed = platform::ChangeFileLength(package.c_str(), 0) &&
              platform::OverwriteFileBytes(package.c_str(), 0, other);
    cut = 0;
  } else {
    const std::string other = Incompressible(layout.directoryOffset - 16, 99);
    changed = platform::OverwriteFileBytes(package.c_str(), 16, other);
    cut = 16;  // no entry's packed bytes are its own any more; the directory is
  }
  if (!changed) GTEST_SKIP() << "a mounted package cannot be changed here (Windows share modes)";

  // Each load twice: the second finds the view already answered.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kEntries; ++i) {
      const std::string loaded = Load(manager, EntryName(i));
      // The index holds its own copy of every name, so a cut through the directory loses no
      // name: an entry is served exactly when its packed bytes lie wholly before the cut.
      const bool bytesKept = layout.packedEnd[size_t(i)] <= cut;
      if (bytesKept) {
        EXPECT_EQ(Content(i), loaded) << "entry " << i << " lies wholly before the cut";
      } else if (i % 2 == 0) {
        EXPECT_EQ("disk copy " + DiskName(i), loaded) << "entry " << i;
      } else {
        EXPECT_EQ("<failed>", loaded) << "entry " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CutPackageTest,
    ::testing::Values(
        ChangeCase{"cut_to_nothing", Change::kCut, [](const Layout&) { return 0ul; }},
        ChangeCase{"cut_inside_the_header", Change::kCut, [](const Layout&) { return 7ul; }},
        ChangeCase{"cut_inside_the_first_entry", Change::kCut,
                   [](const Layout&) { return 16ul + 100; }},
        ChangeCase{"cut_inside_a_middle_entry", Change::kCut,
                   [](const Layout& l) { return l.packedBegin3 + l.packedSize3 / 2; }},
        ChangeCase{"cut_at_the_directory", Change::kCut,
                   [](const Layout& l) { return l.directoryOffset; }},
        ChangeCase{"cut_inside_the_directory", Change::kCut,
                   [](const Layout& l) { return l.recordEnd[1] + 5; }},
        ChangeCase{"cut_before_the_last_byte", Change::kCut,
                   [](const Layout& l) { return l.fileSize - 1; }},
        ChangeCase{"copied_over_with_other_bytes", Change::kCopiedOver, nullptr},
        ChangeCase{"data_overwritten_in_place", Change::kDataOverwritten, nullptr}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) {
      return std::string(param.param.label);
    });

}  // namespace
