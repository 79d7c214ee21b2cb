// Fixtures shared by the stream tests: packages with entries laid out at will (sound or damaged),
// mapped with the library's reader, and small helpers to read a stream out.
#ifndef RESPACK_TESTS_STREAM_STREAM_FIXTURES_H_
#define RESPACK_TESTS_STREAM_STREAM_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "manager/package_manager.h"
#include "package/mapped_package.h"
#include "stream/stream.h"
#include "support/test_support.h"

namespace stream_fixtures {

// One entry as it is stored: its packed bytes and the words of its directory record. `offset` and
// `packedSize` default to where the bytes land and how many they are.
struct RawEntry {
  std::string name;
  std::string packed;
  uint32_t size = 0;
  int64_t offset = -1;
  int64_t packedSize = -1;
};

// A sound entry: `content` packed with zlib, recorded with its true size.
inline RawEntry Sound(const std::string& name, const std::string& content) {
  return RawEntry{name, respack::testing_support::Compress(content), uint32_t(content.size())};
}

// The package file for `entries`: header, packed bytes in order, directory.
inline std::string RawPackageBytes(const std::vector<RawEntry>& entries) {
  std::string data;
  std::string directory;
  for (const RawEntry& entry : entries) {
    const uint32_t offset = entry.offset >= 0 ? uint32_t(entry.offset) : uint32_t(16 + data.size());
    const uint32_t packedSize =
        entry.packedSize >= 0 ? uint32_t(entry.packedSize) : uint32_t(entry.packed.size());
    directory += respack::testing_support::DirectoryRecordBytes(entry.name, 0, offset, entry.size,
                                                                packedSize);
    data += entry.packed;
  }
  return respack::testing_support::HeaderBytes(
             100, int32_t(entries.size()), uint32_t(16 + data.size()), uint32_t(directory.size())) +
         data + directory;
}

// A package written to a scratch folder and mapped by the library's reader, with the location of
// each entry as the name index would hold it.
class MappedPackageFixture {
 public:
  // The reader reads the package's bytes in place: no file is needed to read a package.
  explicit MappedPackageFixture(const std::vector<RawEntry>& entries)
      : bytes_(RawPackageBytes(entries)) {
    if (!reader_.OpenBytes(bytes_.data(), uint32_t(bytes_.size()))) {
      throw std::runtime_error("cannot read the fixture's package");
    }
    respack::DirectoryEntry entry;
    for (bool more = reader_.FirstEntry(entry); more; more = reader_.NextEntry(entry)) {
      locations_[entry.name] =
          respack::EntryLocation{&reader_, entry.flags, entry.offset, entry.size, entry.packedSize};
    }
  }
  ~MappedPackageFixture() { reader_.Close(); }

  const respack::EntryLocation* Location(const std::string& name) const {
    const auto found = locations_.find(name);
    return found == locations_.end() ? nullptr : &found->second;
  }

 private:
  const std::string bytes_;  // owned here for the reader's life
  respack::CMappedPackage reader_;
  std::map<std::string, respack::EntryLocation> locations_;
};

// Reads the stream from its current position until a read returns 0.
inline std::string ReadAll(respack::CStream& stream) {
  std::string all;
  char chunk[64];
  for (unsigned n; (n = stream.Read(chunk, sizeof chunk)) != 0;) all.append(chunk, n);
  return all;
}

// Bytes 0, 1, 2, ... of the given length, so that misplaced bytes show.
inline std::string Pattern(size_t length, unsigned seed = 0) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = char((i * 7 + seed) & 0xFF);
  return bytes;
}

}  // namespace stream_fixtures

#endif  // RESPACK_TESTS_STREAM_STREAM_FIXTURES_H_
