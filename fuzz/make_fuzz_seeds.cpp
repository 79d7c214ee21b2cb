// Writes small, well-formed seed inputs for the fuzz targets:
//   make_fuzz_seeds <folder>  ->  <folder>/package_reader/*, <folder>/package_editor/*,
//                                 <folder>/image_set/*, <folder>/package_config/*,
//                                 <folder>/editor_edits/*, <folder>/image_set_roundtrip/*,
//                                 <folder>/tool_commands/*
// Each folder is named after its target without the "fuzz_" prefix.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::Compress;
using testing_support::DirectoryRecordBytes;
using testing_support::HeaderBytes;
using testing_support::PackageBytes;
using testing_support::Word32;
using testing_support::WriteFile;

// An image set as the format lays it out; `values` empty means no value table.
std::string ImageSetBytes(const std::vector<std::string>& blocks,
                          const std::vector<uint32_t>& values) {
  std::string bytes = std::string("VOK", 4) + Word32(0) + Word32(10) +
                      Word32(uint32_t(blocks.size())) + Word32(values.empty() ? 0 : 1);
  for (const std::string& block : blocks) bytes += Word32(uint32_t(block.size()));
  for (uint32_t value : values) bytes += Word32(value);
  for (const std::string& block : blocks) bytes += block;
  return bytes;
}

// A block with the 16-byte head and height * pitch image bytes.
std::string ImageBlock(uint32_t width, uint32_t height, uint32_t pitch, uint32_t kind) {
  std::string bytes = Word32(width) + Word32(height) + Word32(pitch) + Word32(kind);
  for (uint32_t i = 0; i < height * pitch; ++i) bytes += char(i * 37);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // A package whose last entry's packed size runs on past its zlib stream into the directory: the
  // entry inflates all the same, but the package is damaged, and an edit must not touch it.
  const std::string firstPacked = Compress("the first entry");
  const std::string lastPacked = Compress("the last entry, whose record claims too much");
  const uint32_t lastOffset = 16 + uint32_t(firstPacked.size());
  const std::string reachingDirectory =
      DirectoryRecordBytes("first.txt", 0, 16, 15, uint32_t(firstPacked.size())) +
      DirectoryRecordBytes("last.txt", 0, lastOffset, 44, uint32_t(lastPacked.size()) + 7);
  const std::string reaching = HeaderBytes(100, 2, lastOffset + uint32_t(lastPacked.size()),
                                           uint32_t(reachingDirectory.size())) +
                               firstPacked + lastPacked + reachingDirectory;

  // The package reader and the package editor start from the same packages.
  const std::vector<std::pair<std::string, std::string>> packages = {
      {"empty.pkg", PackageBytes({})},
      {"one.pkg", PackageBytes({{"readme.txt", "hello, package"}})},
      {"tree.pkg", PackageBytes({{"data\\a.bin", std::string(3000, 'a')},
                                 {"Data/Sub/B.TXT", "mixed case and separators"},
                                 {"empty", ""},
                                 {"data\\a.bin", "a later record of one name"}})},
      {"reaching.pkg", reaching}};
  for (const char* target : {"/package_reader/", "/package_editor/"}) {
    for (const auto& [name, bytes] : packages)
      WriteFile(argv[1] + std::string(target) + name, bytes);
  }

  // Two records that share one entry's packed bytes, under different names: deleting one must not
  // take the other's bytes.
  const std::string packed = Compress("shared bytes");
  const std::string shared = HeaderBytes(100, 2, 16 + uint32_t(packed.size()), 0) + packed +
                             DirectoryRecordBytes("one", 0, 16, 12, uint32_t(packed.size())) +
                             DirectoryRecordBytes("two", 0, 16, 12, uint32_t(packed.size()));
  std::vector<std::pair<std::string, std::string>> editorPackages = packages;
  editorPackages.emplace_back("shared.pkg", shared);
  // The editor's target: an edit (0 add, 1 delete, 2 add then delete), a name choice (below 0x80:
  // a record's name; otherwise a new name) and a length, then the package. The tool's target: an
  // edit (even: add, odd: delete) and a name choice, then the package.
  for (const auto& [name, bytes] : editorPackages) {
    for (const char edit : {char(0), char(1), char(2)}) {
      for (const char choice : {char(1), char(0x90)}) {
        const std::string suffix = std::to_string(int(edit)) + std::to_string(choice & 0xFF);
        WriteFile(argv[1] + std::string("/editor_edits/") + suffix + name,
                  std::string{edit, choice, char(40)} + bytes);
        if (edit < 2) {
          WriteFile(argv[1] + std::string("/tool_commands/") + suffix + name,
                    std::string{edit, choice} + bytes);
        }
      }
    }
  }

  // The edit that once left the reaching package pointing past its end: an add that replaces the
  // entry before the one whose bytes reach into the directory.
  WriteFile(argv[1] + std::string("/tool_commands/00reaching.pkg"),
            std::string{char(0), char(0)} + reaching);

  // Scripts of changes for update's target: a first folder of files, then steps (kind, path and
  // the kind's bytes): writes, same-size changes, removals, a spoiled packed byte, a file turned
  // into a folder.
  const std::string updates = std::string(argv[1]) + "/update/";
  const auto bytes = [](std::initializer_list<int> values) {
    std::string text;
    for (int value : values) text += char(value);
    return text;
  };
  WriteFile(updates + "writes.bin",
            bytes({3, 0, 32, 65, 2, 48, 7, 7, 16, 9, 0, 0, 33, 65, 1, 0, 5, 2, 7, 0}));
  WriteFile(updates + "twins.bin", bytes({2, 0, 8, 97, 1, 8, 98, 2, 1, 0, 1, 0, 8, 98, 2, 0}));
  WriteFile(updates + "spoil.bin",
            bytes({2, 2, 47, 16, 7, 47, 51, 3, 0, 0, 5, 3, 0, 1, 9, 132, 7}));

  // Configuration files; the fuzz target's folder holds a.pkg, b.pkg, sub/c.pkg, damaged.pkg and a
  // FIFO named fifo.pkg.
  const std::string configs = std::string(argv[1]) + "/package_config/";
  WriteFile(configs + "list.cfg", "a.pkg\nb.pkg\n");
  WriteFile(configs + "folder.cfg", "sub/c.pkg a.pkg\tb.pkg");
  WriteFile(configs + "marker.cfg", "ZuRedErov_Config: b.pkg .\n");
  WriteFile(configs + "odd.cfg", "fifo.pkg damaged.pkg missing.pkg sub a.pkg");
  WriteFile(configs + "long.cfg",
            std::string(260, 'w') + " a.pkg " + std::string(259, 'v') + "\nb.pkg");
  // A configuration that is itself a package with a damaged entry and names itself: it mounts, and
  // its entry is refused at the open.
  {
    const std::string selfPacked = " package.cfg " + std::string(3, '\0');
    std::string selfRecord = std::string{1, 0} + "x" + Word32(0) + Word32(16) + Word32(5) +
                             Word32(uint32_t(selfPacked.size()));
    WriteFile(configs + "self.cfg",
              Word32(100) + Word32(1) + Word32(uint32_t(16 + selfPacked.size())) +
                  Word32(uint32_t(selfRecord.size())) + selfPacked + selfRecord);
  }

  // Image sets for the round trip, in the target's own encoding: count, value flag, the values,
  // then for each block width, height, pitch, kind and the image bytes.
  const std::string trips = std::string(argv[1]) + "/image_set_roundtrip/";
  WriteFile(trips + "one.bin", std::string{1, 0} + Word32(2) + Word32(2) + Word32(8) + Word32(1) +
                                   std::string(16, 'p'));
  WriteFile(trips + "values.bin", std::string{2, 1} + Word32(7) + Word32(0xFFFFFFFF) + Word32(3) +
                                      Word32(2) + Word32(4) + Word32(2) + std::string(14, 'k') +
                                      Word32(0) + Word32(0) + Word32(0) + Word32(5));

  const std::string sets = std::string(argv[1]) + "/image_set/";
  WriteFile(sets + "one.img", ImageSetBytes({ImageBlock(2, 2, 8, 1)}, {}));
  WriteFile(sets + "values.img",
            ImageSetBytes({ImageBlock(3, 2, 8, 2), ImageBlock(1, 1, 4, 0)}, {7, 0xFFFFFFFF}));
  WriteFile(
      sets + "three.img",
      ImageSetBytes({ImageBlock(0, 0, 0, 0), ImageBlock(4, 1, 4, 1), ImageBlock(1, 3, 2, 3)}, {}));
  return 0;
}
