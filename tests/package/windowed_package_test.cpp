// The package reader through windows far smaller than its package: entries and directory records
// that straddle window edges, entries longer than a window, a cache whose every view is held, and a
// file cut short under its views. Each reader reads through a cache of its own with the limits the
// case asks for, and every answer is compared with the same reader over the file's bytes in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/mapped_package.h"
#include "package/view_cache.h"
#include "platform/mapped_views.h"
#include "support/test_support.h"
#include "support/testing_support.h"

using namespace respack;

namespace {

using testing_support::Incompressible;
using testing_support::PackageBytes;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

uint32_t Page() {
  return platform::ViewAlignment();
}

// Every record of a walk made with NextRecord, names copied.
std::vector<DirectoryEntry> RecordWalk(const CMappedPackage& reader) {
  std::vector<DirectoryEntry> records;
  DirectoryWalk walk = reader.BeginDirectory();
  DirectoryRecordView record;
  while (records.size() < 100000 && reader.NextRecord(walk, record)) {
    DirectoryEntry entry;
    entry.name.assign(record.name, record.nameLength);
    entry.flags = record.flags;
    entry.offset = record.offset;
    entry.size = record.size;
    entry.packedSize = record.packedSize;
    records.push_back(entry);
  }
  return records;
}

// Every record of a walk made with FirstEntry and NextEntry.
std::vector<DirectoryEntry> EntryWalk(CMappedPackage& reader) {
  std::vector<DirectoryEntry> records;
  DirectoryEntry entry;
  for (bool more = reader.FirstEntry(entry); more && records.size() < 100000;
       more = reader.NextEntry(entry)) {
    records.push_back(entry);
  }
  return records;
}

bool SameRecords(const std::vector<DirectoryEntry>& a, const std::vector<DirectoryEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].flags != b[i].flags || a[i].offset != b[i].offset ||
        a[i].size != b[i].size || a[i].packedSize != b[i].packedSize) {
      return false;
    }
  }
  return true;
}

// The entry's content as the reader inflates it, or the refusal's description.
std::string Inflated(const CMappedPackage& reader, const DirectoryEntry& entry) {
  std::string content(entry.size, '\0');
  CEntryInflater inflater;
  const Status status =
      reader.ReadEntry(inflater, &content[0], entry.size, entry.offset, entry.packedSize);
  return status.ok() ? content : status.Reason();
}

// Entries of every size around a page: tiny ones, ones that fill a page to the byte, ones a byte
// past it, and ones many pages long. Incompressible content keeps each packed stream as long as
// its content, so the packed bytes land across page edges in every way.
std::vector<TestEntry> AssortedEntries() {
  const uint32_t page = Page();
  const std::vector<uint32_t> sizes = {1,        100,      page - 11, page - 10,     page,
                                       page + 1, 3 * page, 2 * page,  10 * page + 7, 5,
                                       page / 2, page / 2, page / 2,  40 * page,     17};
  std::vector<TestEntry> entries;
  for (size_t i = 0; i < sizes.size(); ++i) {
    entries.push_back(
        {"data\\entry" + std::to_string(i) + ".bin", Incompressible(sizes[i], uint32_t(i + 1))});
  }
  // A compressible one, names long enough that records straddle page edges too, and one record
  // longer than a 4 KiB page (its name longer than any name a mount indexes, but a walk yields
  // it).
  entries.push_back({"data\\zeros.bin", std::string(20 * page, '\0')});
  entries.push_back({"names\\" + std::string(5000, 'L'), "long"});
  for (int i = 0; i < 300; ++i) {
    entries.push_back(
        {"names\\" + std::string(200 + size_t(i) * 7 % 59, char('a' + i % 26)) + std::to_string(i),
         std::to_string(i)});
  }
  return entries;
}

struct WindowCase {
  const char* what;
  uint32_t windowPages;
  uint32_t boundWindows;
};

class WindowedPackageTest : public ::testing::TestWithParam<WindowCase> {
 protected:
  std::string Write(const std::string& bytes) {
    const std::string path = dir_.File("windowed.pkg");
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir_;
};

// Every entry inflates to its content and every walk yields the records the bytes hold, whatever
// the window: entries inside one window, across window edges, and longer than any window.
TEST_P(WindowedPackageTest, ReadsEveryEntryAndRecordAsTheBytesHoldThem) {
  const WindowCase& c = GetParam();
  const std::vector<TestEntry> entries = AssortedEntries();
  const std::string bytes = PackageBytes(entries);
  const std::string path = Write(bytes);
  const uint32_t window = c.windowPages * Page();
  CViewCache cache({window, uint64_t(window) * c.boundWindows});

  CMappedPackage inMemory;
  ASSERT_TRUE(inMemory.OpenBytes(bytes.data(), uint32_t(bytes.size())));
  const std::vector<DirectoryEntry> expected = EntryWalk(inMemory);
  ASSERT_EQ(entries.size(), expected.size());
  // The layout does what the case is about: some packed bytes cross a window edge wherever a
  // window is placed, and some are longer than a window.
  size_t straddling = 0, longer = 0;
  for (const DirectoryEntry& entry : expected) {
    if (entry.offset % window + entry.packedSize > window) ++straddling;
    if (entry.packedSize > window) ++longer;
  }
  EXPECT_GT(straddling, longer);
  EXPECT_GT(longer, 0u);
  EXPECT_GT(bytes.size() - inMemory.Header().directoryOffset, 64u * 1024);  // a long directory

  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(path.c_str(), cache));
  const PackageCheck check = reader.Check();
  const PackageCheck expectedCheck = inMemory.Check();
  EXPECT_EQ(expectedCheck.fault, check.fault);
  EXPECT_EQ(expectedCheck.faultRecord, check.faultRecord);
  EXPECT_EQ(expectedCheck.recordsInside, check.recordsInside);
  EXPECT_EQ(expectedCheck.recordBytes, check.recordBytes);
  EXPECT_TRUE(SameRecords(expected, RecordWalk(reader)));
  EXPECT_TRUE(SameRecords(expected, EntryWalk(reader)));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].content, Inflated(reader, expected[i])) << entries[i].name;
  }
  // The walks above let go of their views: the cache may unmap everything.
  const ViewCacheStats stats = cache.Stats();
  EXPECT_LE(stats.peakMappedBytes, uint64_t(window) * c.boundWindows);
  EXPECT_GT(stats.maps, 1u);
  EXPECT_GE(stats.refusals, longer);  // the longer entries were read from the file
  reader.Close();
  EXPECT_EQ(0u, cache.Stats().views);
  EXPECT_EQ(0u, cache.Stats().mappedBytes);
}

// A cache whose every view is held by someone else maps nothing for the reader: everything is read
// from the file, with the same answers.
TEST_P(WindowedPackageTest, ReadsFromTheFileWhenEveryViewIsHeld) {
  const WindowCase& c = GetParam();
  const std::vector<TestEntry> entries = AssortedEntries();
  const std::string bytes = PackageBytes(entries);
  const std::string path = Write(bytes);
  const uint32_t window = c.windowPages * Page();
  CViewCache cache({window, uint64_t(window) * c.boundWindows});
  // Another file's windows fill the bound and stay held.
  const std::string other = dir_.File("other.bin");
  WriteFile(other, std::string(size_t(window) * (c.boundWindows + 1), 'x'));
  platform::ViewedFile otherFile;
  ASSERT_TRUE(platform::OpenViewedFile(other.c_str(), &otherFile));
  std::vector<CViewHold> held(c.boundWindows);
  for (uint32_t i = 0; i < c.boundWindows; ++i) {
    ASSERT_TRUE(cache.Hold(otherFile, &otherFile, i * window, 1, &held[i]));
  }

  CMappedPackage inMemory;
  ASSERT_TRUE(inMemory.OpenBytes(bytes.data(), uint32_t(bytes.size())));
  const std::vector<DirectoryEntry> expected = EntryWalk(inMemory);
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(path.c_str(), cache));
  EXPECT_EQ(inMemory.Check().recordsInside, reader.Check().recordsInside);
  EXPECT_TRUE(SameRecords(expected, RecordWalk(reader)));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].content, Inflated(reader, expected[i])) << entries[i].name;
  }
  EXPECT_EQ(c.boundWindows, cache.Stats().maps);  // only the other file's
  reader.Close();
  held.clear();
  cache.Forget(&otherFile);
  platform::CloseViewedFile(&otherFile);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowedPackageTest,
                         ::testing::Values(WindowCase{"OnePage", 1, 2},
                                           WindowCase{"TwoPages", 2, 3},
                                           WindowCase{"ThreePages", 3, 1},
                                           WindowCase{"SixteenPages", 16, 4}),
                         [](const ::testing::TestParamInfo<WindowCase>& param) {
                           return std::string(param.param.what);
                         });

// A file cut short under the reader's views: entries wholly before the cut still inflate, the
// others are refused, whether their bytes come through a view mapped before the cut, one mapped
// after it, or a read from the file.
TEST(WindowedCutTest, EntriesPastTheCutAreRefusedAndTheOthersStillRead) {
  TempDir dir;
  const std::vector<TestEntry> entries = AssortedEntries();
  const std::string bytes = PackageBytes(entries);
  const std::string path = dir.File("cut.pkg");
  WriteFile(path, bytes);
  const uint32_t window = 2 * Page();
  CViewCache cache({window, uint64_t(window) * 64});
  CMappedPackage reader;
  ASSERT_TRUE(reader.Open(path.c_str(), cache));
  const std::vector<DirectoryEntry> records = EntryWalk(reader);
  ASSERT_EQ(entries.size(), records.size());
  // Every entry once, so that views of the whole data region are cached before the cut.
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].content, Inflated(reader, records[i]));
  }
  const uint32_t cut = records[8].offset + records[8].packedSize / 2;  // inside a long entry
  if (!platform::ChangeFileLength(path.c_str(), cut)) {
    GTEST_SKIP() << "a file held for views cannot be cut here (Windows share modes)";
  }
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const DirectoryEntry& entry = records[i];
      if (uint64_t(entry.offset) + entry.packedSize <= cut) {
        EXPECT_EQ(entries[i].content, Inflated(reader, entry)) << i;
      } else {
        EXPECT_EQ(Status(StatusCode::kDamaged, StatusDetail::kOutsideFile).Reason(),
                  Inflated(reader, entry))
            << i;
      }
    }
  }
}

}  // namespace
