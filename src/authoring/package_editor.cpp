// The package editor: opening an existing package for update, adding or replacing one entry,
// deleting one, and saving the directory and header back; and the two tools built on it.
#include "authoring/package_editor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "authoring/directory_list.h"
#include "authoring/packed_file.h"
#include "authoring/tree_records.h"
#include "manager/package_manager.h"
#include "package/entry_name.h"
#include "platform/platform.h"

namespace {

// Whole reads and writes over the platform's descriptor I/O, which, like the C runtime's, may move
// fewer bytes than asked.

// Reads until `length` bytes are in or the file ends. The bytes read, or -1 on an error.
int32_t ReadUpTo(int fd, void* buffer, uint32_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const int32_t got = platform::ReadDescriptor(fd, bytes + done, length - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += uint32_t(got);
  }
  return int32_t(done);
}

bool ReadExactly(int fd, void* buffer, uint32_t length) {
  return ReadUpTo(fd, buffer, length) == int32_t(length);
}

bool WriteExactly(int fd, const void* buffer, uint32_t length) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const int32_t written = platform::WriteDescriptor(fd, bytes + done, length - done);
    if (written <= 0) return false;
    done += uint32_t(written);
  }
  return true;
}

bool SeekTo(int fd, uint32_t position) {
  return position <= uint32_t(INT32_MAX) &&
         platform::SeekDescriptor(fd, int32_t(position), platform::SeekOrigin::kBegin) ==
             int32_t(position);
}

int32_t FileLength(int fd) {
  return platform::SeekDescriptor(fd, 0, platform::SeekOrigin::kEnd);
}

// A name is read through a buffer of this many bytes, terminator included.
constexpr int kNameBufferSize = platform::kMaxPath + 1;

}  // namespace

CPackage::~CPackage() {
  CloseDescriptor();
}

bool CPackage::CloseDescriptor() {
  if (descriptor_ < 0) return true;
  const bool closed = platform::CloseDescriptor(descriptor_);
  descriptor_ = -1;
  return closed;
}

bool CPackage::FailOpen() {
  CloseDescriptor();
  directory_.clear();
  header_ = PackageHeader();
  platform::DebugOutput("CPackage::Open Failed!");
  return false;
}

bool CPackage::Open(const char* path) {
  CloseDescriptor();
  directory_.clear();
  header_ = PackageHeader();
  entryIndex_ = -1;
  directoryPosition_ = 0;
  if (path == nullptr) return FailOpen();

  descriptor_ = platform::OpenDescriptorReadWrite(path);
  if (descriptor_ < 0) descriptor_ = platform::OpenDescriptorReadWrite(path);
  if (descriptor_ < 0) return FailOpen();

  // The header has to be there whole, and the directory has to start inside the file, after the
  // header; each record is checked as it is read.
  unsigned char raw[kPackageHeaderSize];
  if (!ReadExactly(descriptor_, raw, kPackageHeaderSize)) return FailOpen();
  header_ = DecodePackageHeader(raw);
  const int32_t length = FileLength(descriptor_);
  if (length < 0 || header_.entryCount < 0 || header_.directoryOffset < kPackageHeaderSize ||
      header_.directoryOffset > uint32_t(length)) {
    return FailOpen();
  }

  DirectoryEntry entry;
  for (bool more = FirstEntry(entry); more; more = NextEntry(entry)) directory_.push_back(entry);
  if (directory_.size() != size_t(header_.entryCount)) return FailOpen();
  return true;
}

bool CPackage::FirstEntry(DirectoryEntry& out) {
  if (header_.entryCount <= 0) return false;
  entryIndex_ = -1;
  directoryPosition_ = header_.directoryOffset;
  return NextEntry(out);
}

bool CPackage::NextEntry(DirectoryEntry& out) {
  if (descriptor_ < 0) return false;
  ++entryIndex_;
  if (entryIndex_ >= header_.entryCount) return false;

  // A record cut short by the end of the file, or a name that does not fit the name buffer, ends
  // the walk.
  unsigned char rawLength[2];
  if (!SeekTo(descriptor_, directoryPosition_) || !ReadExactly(descriptor_, rawLength, 2)) {
    return false;
  }
  const int16_t nameLength = int16_t(LoadLittleEndian16(rawLength));
  if (nameLength < 0 || nameLength >= kNameBufferSize) return false;
  char name[kNameBufferSize];
  if (!ReadExactly(descriptor_, name, uint32_t(nameLength))) return false;
  unsigned char words[16];
  if (!ReadExactly(descriptor_, words, sizeof(words))) return false;

  out.name.assign(name, size_t(nameLength));
  out.flags = LoadLittleEndian32(words);
  out.offset = LoadLittleEndian32(words + 4);
  out.size = LoadLittleEndian32(words + 8);
  out.packedSize = LoadLittleEndian32(words + 12);
  directoryPosition_ += kDirectoryRecordFixedSize + uint32_t(nameLength);
  return true;
}

bool CPackage::AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                        uint32_t flags) {
  if (descriptor_ < 0 || !IsStorableName(name) || (data == nullptr && packedSize != 0) ||
      !authoring::FitsAfterDataEnd(header_, packedSize)) {
    return false;
  }
  // The new bytes go where the directory began; Save writes the directory after them. The room
  // for the whole result (the new bytes and the directory that follows them) is taken first, so
  // that a full disk or a file-size limit refuses the add before the old directory is touched.
  const size_t nameLength = std::strlen(name);
  const uint64_t directoryBytes = authoring::EncodeDirectory(directory_).size() +
                                  (authoring::FindEntry(directory_, name) == directory_.size()
                                       ? kDirectoryRecordFixedSize + uint64_t(nameLength)
                                       : 0);
  const uint64_t finalLength = uint64_t(header_.directoryOffset) + packedSize + directoryBytes;
  if (finalLength > uint64_t(INT32_MAX) ||
      !platform::ReserveDescriptorLength(descriptor_, int32_t(finalLength))) {
    return false;
  }
  // The directory changes only once the bytes are written, so it never points at bytes that are
  // not there.
  if (!SeekTo(descriptor_, header_.directoryOffset) ||
      !WriteExactly(descriptor_, data, packedSize)) {
    return false;
  }
  authoring::RecordWrittenEntry(directory_, header_, name, flags, size, packedSize);
  return true;
}

namespace {
// The tail of the file moves through one buffer of this size.
constexpr uint32_t kMoveChunkSize = 1000;

// Packed bytes in the file, [start, end).
struct ByteRange {
  uint32_t start;
  uint32_t end;
};

ByteRange RangeOf(const DirectoryEntry& entry) {
  return {entry.offset, entry.offset + entry.packedSize};
}

// True when the two ranges share a byte.
bool Overlaps(const ByteRange& a, const ByteRange& b) {
  return a.start < b.end && b.start < a.end;
}
}  // namespace

bool CPackage::MoveTailDown(uint32_t source, uint32_t destination) {
  unsigned char buffer[kMoveChunkSize] = {};
  for (;;) {
    if (!SeekTo(descriptor_, source)) return false;
    const int32_t got = ReadUpTo(descriptor_, buffer, kMoveChunkSize);
    if (got < 0) return false;
    if (!SeekTo(descriptor_, destination) || !WriteExactly(descriptor_, buffer, uint32_t(got))) {
      return false;
    }
    if (uint32_t(got) < kMoveChunkSize) return true;
    // Each full chunk reaches the disk before the next is read.
    if (!platform::CommitDescriptor(descriptor_)) return false;
    source += kMoveChunkSize;
    destination += kMoveChunkSize;
  }
}

bool CPackage::DeleteEntry(const char* name) {
  if (descriptor_ < 0 || name == nullptr) return false;
  // Names are matched as the library looks them up, so every record that could serve the name
  // goes: with only the first removed, a later record of the same name would still be served.
  const std::string key = NormalizeEntryName(name);
  if (key.empty()) return false;
  std::vector<bool> removing(directory_.size(), false);
  bool any = false;
  const uint32_t dataEnd = header_.directoryOffset;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (NormalizeEntryName(directory_[i].name.c_str()) != key) continue;
    // Only bytes of the data region are cut; a record pointing elsewhere is not acted on.
    const DirectoryEntry& entry = directory_[i];
    if (entry.offset < kPackageHeaderSize || entry.offset > dataEnd ||
        entry.packedSize > dataEnd - entry.offset) {
      return false;
    }
    removing[i] = any = true;
  }
  if (!any) return false;

  // The byte ranges to cut: those of the removed records that no remaining record shares (two
  // records may point at the same packed bytes; cutting them would break the one that stays).
  // Ranges that overlap each other are merged, so no byte is cut twice.
  std::vector<ByteRange> cuts;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (!removing[i] || directory_[i].packedSize == 0) continue;
    const ByteRange range = {directory_[i].offset, directory_[i].offset + directory_[i].packedSize};
    bool shared = false;
    for (size_t j = 0; j < directory_.size() && !shared; ++j) {
      shared = !removing[j] && Overlaps(range, RangeOf(directory_[j]));
    }
    if (!shared) cuts.push_back(range);
  }
  std::sort(cuts.begin(), cuts.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : cuts) {
    if (!merged.empty() && range.start <= merged.back().end) {
      if (range.end > merged.back().end) merged.back().end = range.end;
    } else {
      merged.push_back(range);
    }
  }

  // From the last range to the first, so that the positions of the ones still to cut stay put.
  // Everything after a cut, the old directory included, moves down.
  uint32_t removedBytes = 0;
  for (auto range = merged.rbegin(); range != merged.rend(); ++range) {
    if (!MoveTailDown(range->end, range->start)) return false;
    removedBytes += range->end - range->start;
  }

  std::vector<DirectoryEntry> kept;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (removing[i]) continue;
    DirectoryEntry entry = directory_[i];
    // Offsets are compared, not directory positions: after a replacement, a record earlier in the
    // directory may own bytes that lie after the removed ones.
    uint32_t below = 0;
    for (const ByteRange& range : merged) {
      if (range.end <= entry.offset) below += range.end - range.start;
    }
    entry.offset -= below;
    kept.push_back(std::move(entry));
  }
  directory_ = std::move(kept);
  header_.entryCount = int32_t(directory_.size());
  header_.directoryOffset = dataEnd - removedBytes;
  // The file is cut where the new directory will end, never shorter, so that Save writes it
  // within room the file already has.
  const uint64_t directoryBytes =
      directory_.empty() ? 0 : authoring::EncodeDirectory(directory_).size();
  return platform::ResizeDescriptor(descriptor_,
                                    int32_t(uint64_t(header_.directoryOffset) + directoryBytes));
}

bool CPackage::Save() {
  if (descriptor_ < 0) return false;
  // With no entries no directory is written, and the directory size keeps its value.
  uint32_t end = header_.directoryOffset;
  bool written = true;
  if (header_.entryCount > 0) {
    const std::string bytes = authoring::EncodeDirectory(directory_);
    written = SeekTo(descriptor_, header_.directoryOffset) &&
              WriteExactly(descriptor_, bytes.data(), uint32_t(bytes.size()));
    if (written) {
      header_.directorySize = uint32_t(bytes.size());
      end += header_.directorySize;
    }
  }
  if (written) {
    unsigned char raw[kPackageHeaderSize];
    EncodePackageHeader(header_, raw);
    written = SeekTo(descriptor_, 0) && WriteExactly(descriptor_, raw, kPackageHeaderSize);
  }
  // Bytes that a failed packed-bytes write left beyond the directory are cut away, so that the
  // package ends with its directory.
  if (written) {
    const int32_t length = FileLength(descriptor_);
    written = length >= 0 &&
              (uint32_t(length) <= end || platform::ResizeDescriptor(descriptor_, int32_t(end)));
  }
  written = written && platform::CommitDescriptor(descriptor_);
  const bool closed = CloseDescriptor();
  return written && closed;
}

bool AddPkgFile_Tool(const char* packagePath, const char* filePath, const char* entryName,
                     CPackageManager& manager) {
  if (packagePath == nullptr || filePath == nullptr || !IsStorableName(entryName)) {
    return false;
  }
  CPackage package;
  if (!package.Open(packagePath)) {
    platform::DebugOutput("AddPkgFile_Tool Failed");
    return false;
  }
  // A file that cannot be read or packed leaves the package untouched: the descriptor is closed
  // without writing when `package` goes.
  authoring::PackedFile packed;
  if (authoring::PackFile(filePath, packed) != authoring::PackFileResult::kPacked) return false;

  if (!package.AddEntry(entryName, packed.bytes.get(), packed.size, packed.packedSize, 0)) {
    // The write may have got part of the way over the old directory; saving the unchanged
    // directory puts it back. The file was not added either way.
    package.Save();
    return false;
  }
  if (!package.Save()) return false;

  // The tree list follows the package only once the package holds the entry. A replaced entry
  // already has its record.
  TreeList& tree = manager.Tree();
  if (authoring::FindTreeRecord(tree, entryName) < 0) {
    authoring::AppendTreeRecord(tree, entryName, authoring::FindParentRecord(tree, entryName));
  }
  return true;
}

bool DelPkgFile_Tool(const char* packagePath, const char* entryName, CPackageManager& manager) {
  if (packagePath == nullptr || entryName == nullptr) return false;
  CPackage package;
  if (!package.Open(packagePath)) {
    platform::DebugOutput("DelPkgFile_Tool Failed!");
    return false;
  }
  // A name the package does not hold changes nothing: the descriptor is closed without writing
  // when `package` goes, and the tree list is left alone.
  if (!package.DeleteEntry(entryName)) return false;
  if (!package.Save()) return false;

  // The record of a file carries the file's entry name exactly, so the record removed is the one
  // of that name; a record whose name merely contains it belongs to another item.
  TreeList& tree = manager.Tree();
  const int32_t position = authoring::FindTreeRecord(tree, entryName);
  if (position >= 0) authoring::RemoveTreeRecord(tree, position);
  return true;
}
