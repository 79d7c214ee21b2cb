/*
 * Makes the source trees and expected entries the authoring tests compare against, and reads a
 * finished package back two ways: record by record through CMappedPackage with one inflater reused
 * for each entry, and by name through a resource manager that mounts it. The observer and
 * size-limit helpers keep what a build reports and undo a platform limit when the test ends.
 */
#include "authoring_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "package/mapped_package.h"
#include "platform/platform.h"
#include "stream/stream.h"
#include "support/testing_support.h"

using namespace respack;

namespace authoring_test {

std::vector<SourceFile> SmallTree() {
  return {
      {"a.txt", "alpha alpha alpha alpha"},
      {"empty.dat", ""},
      {"sub\\b.bin", testing_support::Incompressible(3000, 7)},
      {"sub\\deeper\\c.txt", std::string(5000, 'c')},
      {"z.txt", "last one"},
  };
}

void WriteTree(const std::string& folder, const std::vector<SourceFile>& files) {
  std::filesystem::create_directories(folder);
  for (const SourceFile& file : files) {
    std::string relative = file.relative;
    // Relative paths are spelled with '\' as entry names, but the files are written through
    // std::filesystem, so the separators become '/'.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    testing_support::WriteFile((std::filesystem::path(folder) / relative).string(), file.content);
  }
}

size_t NameRoomBelow(const std::string& folder) {
  // The 1 is the '\' between folder and name. A folder longer than kMaxPath makes the unsigned
  // subtraction wrap to a huge room, which the over-254 test turns into 0.
  const size_t room = size_t(platform::kMaxPath) - folder.size() - 1;
  return room < 8 || room > 254 ? 0 : room;
}

std::vector<testing_support::TestEntry> EntriesFor(const std::string& folder,
                                                   const std::vector<SourceFile>& files) {
  std::vector<testing_support::TestEntry> entries;
  for (const SourceFile& file : files)
    entries.push_back({folder + "\\" + file.relative, file.content});
  return entries;
}

ReadBack ReadPackage(const std::string& path) {
  ReadBack result;
  CMappedPackage reader;
  if (!reader.Open(path.c_str())) {
    ADD_FAILURE() << "cannot open " << path;
    return result;
  }
  result.header = reader.Header();
  CEntryInflater inflater;
  DirectoryEntry entry;
  for (bool more = reader.FirstEntry(entry); more; more = reader.NextEntry(entry)) {
    result.directory.push_back(entry);
    std::string content(entry.size, '\0');
    // An empty entry passes a null buffer of size 0 rather than the address of an empty string's
    // terminator.
    EXPECT_EQ(StatusCode::kOk, reader
                                   .ReadEntry(inflater, content.empty() ? nullptr : &content[0],
                                              entry.size, entry.offset, entry.packedSize)
                                   .code())
        << entry.name;
    result.entries.push_back({entry.name, content});
  }
  return result;
}

void ExpectManagerServes(const std::string& path,
                         const std::vector<testing_support::TestEntry>& expected) {
  CPackageManager manager(path.c_str());
  ASSERT_EQ(1u, manager.Packages().size()) << path << " was not mounted";
  EXPECT_EQ(expected.size(), manager.Index().Size());
  for (const testing_support::TestEntry& entry : expected) {
    CStream* stream = manager.OpenFromPackage(entry.name.c_str(), OPEN_READ);
    ASSERT_NE(nullptr, stream) << entry.name;
    // One byte beyond the expected length, so a stream that yields too many bytes shows as a
    // mismatch instead of being cut to fit.
    std::string content(entry.content.size() + 1, '\0');
    const unsigned int got = stream->Read(&content[0], unsigned(content.size()));
    content.resize(got);
    stream->Close();
    EXPECT_EQ(entry.content, content) << entry.name;
  }
}

void RecordingObserver::Packed(const char* name, uint32_t, uint32_t) {
  packed.emplace_back(name);
}

void RecordingObserver::Skipped(const char* path, const char* reason) {
  skipped.emplace_back(path, reason);
}

std::vector<std::pair<std::string, int32_t>> TreeContents(const TreeList& tree) {
  std::vector<std::pair<std::string, int32_t>> contents;
  // Bounded by the vector too, so a count above the records held reads nothing past its end.
  for (int32_t i = 0; i < tree.count && size_t(i) < tree.records.size(); ++i) {
    contents.emplace_back(tree.records[size_t(i)].name, tree.records[size_t(i)].parentIndex);
  }
  return contents;
}

bool FileSizeLimit::Set(unsigned long bytes) {
  // Remembered so that the destructor removes only a limit this object set.
  set_ = platform::LimitFileSize(bytes);
  return set_;
}

FileSizeLimit::~FileSizeLimit() {
  if (set_) platform::RemoveFileSizeLimit();
}

}  // namespace authoring_test
