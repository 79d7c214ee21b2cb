// The package editor: opening an existing package for update, adding or replacing one entry,
// deleting one, and saving the directory and header back; and the two tools built on it.
#include "authoring/package_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "authoring/directory_list.h"
#include "package/directory_audit.h"
#include "package/entry_name.h"
#include "package/package_check.h"
#include "platform/platform.h"

namespace respack {

using respack::Status;
using respack::StatusCode;

// The File closes itself, without reporting, when the object goes.
CPackage::~CPackage() = default;

Status CPackage::NotOpen() const {
  return Status(StatusCode::kInvalidArgument, path_);
}

Status CPackage::FailOpen(Status status) {
  file_ = nullptr;
  owned_.reset();
  directory_.clear();
  IndexDirectory();
  header_ = PackageHeader();
  system_.DebugOutput("CPackage::Open Failed!");
  return status;
}

Status CPackage::Open(const char* path) {
  file_ = nullptr;
  owned_.reset();
  reserved_ = 0;
  directory_.clear();
  IndexDirectory();
  header_ = PackageHeader();
  path_ = path != nullptr ? path : "";
  if (path == nullptr) return FailOpen(Status(StatusCode::kInvalidArgument, path_));

  // A refused open is tried once more, as a file another program is just closing may be free on
  // the second try.
  Status status = system_.OpenForUpdate(path, &owned_);
  if (!status.ok()) status = system_.OpenForUpdate(path, &owned_);
  if (!status.ok()) return FailOpen(status);
  file_ = owned_.get();
  return LoadDirectory();
}

Status CPackage::Open(platform::File& file) {
  reserved_ = 0;
  owned_.reset();
  file_ = &file;
  directory_.clear();
  IndexDirectory();
  header_ = PackageHeader();
  path_ = file.Path();
  return LoadDirectory();
}

Status CPackage::LoadDirectory() {
  Status status;
  trailingBytes_ = 0;
  afterDirectory_ = Status();
  check_ = PackageCheck();

  // The header and everything from the directory's offset to the end of the file are read whole
  // and judged by the package format's own check (package/package_check.h), as every reader of
  // packages judges them; an edit needs every record, so any fault refuses the package. The
  // writers put nothing after the directory, so the bytes read are the directory itself.
  uint32_t length = 0;
  status = file_->Length(&length);
  if (!status.ok()) return FailOpen(status);
  unsigned char head[kPackageHeaderSize] = {};
  const uint32_t headLength = length < kPackageHeaderSize ? length : kPackageHeaderSize;
  status = file_->SeekTo(0);
  if (status.ok()) status = file_->ReadExactly(head, headLength);
  if (!status.ok()) return FailOpen(status);
  std::vector<unsigned char> directory;
  if (headLength == kPackageHeaderSize) {
    const uint32_t directoryOffset = DecodePackageHeader(head).directoryOffset;
    if (directoryOffset < length) {
      try {
        directory.resize(length - directoryOffset);
      } catch (const std::bad_alloc&) {
        return FailOpen(Status(StatusCode::kNoMemory, path_));
      }
      status = file_->SeekTo(directoryOffset);
      if (status.ok()) status = file_->ReadExactly(directory.data(), uint32_t(directory.size()));
      if (!status.ok()) return FailOpen(status);
    }
  }
  check_ = CheckPackage(head, length, directory.data());
  const PackageCheck& check = check_;
  const bool lenient = entriesMayBeDamaged_ && check.fault == StatusDetail::kPackedBytesOutsideData;
  if (!check.sound() && !lenient) return FailOpen(PackageCheckStatus(check, path_));

  header_ = check.header;
  // What follows the counted records: unused bytes, which Save cuts, unless they hold records the
  // header lost count of, which the edit session refuses to drop (AuditBytesAfterDirectory).
  trailingBytes_ = uint32_t(directory.size()) - check.recordBytes;
  afterDirectory_ =
      AuditBytesAfterDirectory(trailingBytes_ > 0 ? directory.data() + check.recordBytes : nullptr,
                               trailingBytes_, header_.directoryOffset, path_);
  directory_.resize(check.recordsInside);
  uint32_t position = 0;
  for (DirectoryEntry& entry : directory_) {
    position += DecodeDirectoryRecord(directory.data() + position, entry);
  }
  IndexDirectory();
  return Status();
}

void CPackage::IndexDirectory() {
  positions_.clear();
  directoryLength_ = 0;
  for (size_t i = 0; i < directory_.size(); ++i) {
    // The first record of a name is the one an exact lookup finds.
    positions_.emplace(directory_[i].name, i);
    directoryLength_ += kDirectoryRecordFixedSize + directory_[i].name.size();
  }
}

Status CPackage::AddEntry(const char* name, const void* data, uint32_t size, uint32_t packedSize,
                          uint32_t flags) {
  if (file_ == nullptr || name == nullptr || (data == nullptr && packedSize != 0)) {
    return NotOpen();
  }
  if (!IsStorableName(name)) return Status(StatusCode::kNameTooLong, name);
  // The new bytes go where the directory began; Save writes the directory after them. The whole
  // result (the new bytes and the directory that follows them, with this entry's record) must
  // stay within the 2 GiB limit, and its room is taken first, so that a full disk or a file-size
  // limit refuses the add before the old directory is touched.
  // The name's record, found as IndexOfEntry finds it, through the index of the names.
  const auto found = positions_.find(name);
  const size_t position = found != positions_.end() ? found->second : directory_.size();
  const uint64_t finalLength = authoring::LengthAfterAdding(header_, directoryLength_, directory_,
                                                            position, name, packedSize);
  if (finalLength > authoring::kLargestPackage) return Status(StatusCode::kTooLarge, name);
  Status status = ReserveFor(finalLength);
  if (!status.ok()) return status;
  // The directory changes only once the bytes are written, so it never points at bytes that are
  // not there.
  status = file_->SeekTo(header_.directoryOffset);
  if (status.ok()) status = file_->Write(data, packedSize);
  if (!status.ok()) return status;
  RecordWritten(name, flags, size, packedSize);
  return Status();
}

Status CPackage::ReserveFor(uint64_t finalLength) {
  if (!reserveRoom_ || finalLength <= reserved_) return Status();
  // The room is taken a quarter ahead, so that a run of adds (a rebuild adds thousands) asks the
  // system for room a few dozen times rather than once per entry; Save cuts what is left beyond
  // the directory. When the disk or a size limit has no room for that much, exactly the room
  // needed is asked for; any other failure is the add's.
  const uint64_t ahead =
      std::min<uint64_t>(authoring::kLargestPackage, finalLength + finalLength / 4);
  Status status = file_->Reserve(uint32_t(ahead));
  if (status.ok()) {
    reserved_ = ahead;
    return Status();
  }
  const int error = status.osError();
  bool noRoom = error == ENOSPC || error == EFBIG;
#ifdef EDQUOT
  noRoom = noRoom || error == EDQUOT;
#endif
  if (ahead == finalLength || !noRoom) return status;
  status = file_->Reserve(uint32_t(finalLength));
  if (status.ok()) reserved_ = finalLength;
  return status;
}

void CPackage::RecordWritten(const std::string& name, uint32_t flags, uint32_t size,
                             uint32_t packedSize) {
  const auto found = positions_.find(name);
  const size_t position = found != positions_.end() ? found->second : directory_.size();
  authoring::RecordWrittenEntry(directory_, header_, position, name.c_str(), flags, size,
                                packedSize);
  if (found == positions_.end()) {
    positions_.emplace(name, position);
    directoryLength_ += kDirectoryRecordFixedSize + name.size();
  }
}

Status CPackage::AddEntries(const std::vector<DirectoryEntry>& records, const void* data,
                            uint32_t length) {
  if (file_ == nullptr || (data == nullptr && length != 0)) return NotOpen();
  return AddRun(records, length, [&] { return file_->Write(data, length); });
}

Status CPackage::AddEntriesFrom(const std::vector<DirectoryEntry>& records, platform::File& source,
                                uint32_t offset, uint32_t length) {
  if (file_ == nullptr) return NotOpen();
  return AddRun(records, length, [&] { return file_->CopyFrom(source, offset, length); });
}

template <class Write>
Status CPackage::AddRun(const std::vector<DirectoryEntry>& records, uint32_t length,
                        Write&& write) {
  uint64_t next = 0;
  uint64_t newRecords = 0;
  for (const DirectoryEntry& record : records) {
    if (!IsStorableName(record.name.c_str())) return Status(StatusCode::kNameTooLong, record.name);
    if (record.offset != next) return Status(StatusCode::kInvalidArgument, path_);
    next += record.packedSize;
    if (positions_.count(record.name) == 0) {
      newRecords += kDirectoryRecordFixedSize + record.name.size();
    }
  }
  if (next != length) return Status(StatusCode::kInvalidArgument, path_);
  // Names given twice in `records` count as new twice here: the room asked for is never less than
  // needed.
  const uint64_t finalLength =
      uint64_t(header_.directoryOffset) + length + directoryLength_ + newRecords;
  if (finalLength > authoring::kLargestPackage) {
    return Status(StatusCode::kTooLarge, records.empty() ? path_ : records.back().name);
  }
  Status status = ReserveFor(finalLength);
  if (status.ok()) status = file_->SeekTo(header_.directoryOffset);
  if (status.ok()) status = write();
  if (!status.ok()) return status;
  for (const DirectoryEntry& record : records) {
    RecordWritten(record.name, record.flags, record.size, record.packedSize);
  }
  return Status();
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

Status CPackage::MoveTailDown(uint32_t source, uint32_t destination) {
  // A live package moves in 1000-byte chunks, each on the disk before the next is read. A private
  // copy, flushed whole before it replaces the package, moves in chunks of 1 MiB: a thousand
  // times fewer system calls for the same bytes.
  constexpr uint32_t kCopyChunkSize = 1u << 20;
  const uint32_t chunkSize = commitMovedChunks_ ? uint32_t(kMoveChunkSize) : kCopyChunkSize;
  std::vector<unsigned char> buffer;
  try {
    buffer.assign(chunkSize, 0);
  } catch (const std::bad_alloc&) {
    return Status(StatusCode::kNoMemory, path_);
  }
  for (;;) {
    uint32_t got = 0;
    Status status = file_->SeekTo(source);
    if (status.ok()) status = file_->Read(buffer.data(), chunkSize, &got);
    if (status.ok()) status = file_->SeekTo(destination);
    if (status.ok()) status = file_->Write(buffer.data(), got);
    if (!status.ok() || got < chunkSize) return status;
    // Each full chunk reaches the disk before the next is read.
    if (commitMovedChunks_) {
      status = file_->Sync();
      if (!status.ok()) return status;
    }
    source += chunkSize;
    destination += chunkSize;
  }
}

Status CPackage::DeleteEntry(const char* name) {
  if (file_ == nullptr || name == nullptr) return NotOpen();
  // Names are matched as the library looks them up, so every record that could serve the name
  // goes: with only the first removed, a later record of the same name would still be served.
  const std::string key = NormalizeEntryName(name);
  if (key.empty()) return Status(StatusCode::kNotFound, name);
  std::vector<bool> removing(directory_.size(), false);
  bool any = false;
  const uint32_t dataEnd = header_.directoryOffset;
  for (size_t i = 0; i < directory_.size(); ++i) {
    if (NormalizeEntryName(directory_[i].name.c_str()) != key) continue;
    // Only bytes of the data region are cut; a record pointing elsewhere is not acted on.
    const DirectoryEntry& entry = directory_[i];
    if (entry.offset < kPackageHeaderSize || entry.offset > dataEnd ||
        entry.packedSize > dataEnd - entry.offset) {
      return Status(StatusCode::kDamaged, path_);
    }
    removing[i] = any = true;
  }
  if (!any) return Status(StatusCode::kNotFound, name);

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
    const Status moved = MoveTailDown(range->end, range->start);
    if (!moved.ok()) return moved;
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
  IndexDirectory();
  header_.entryCount = int32_t(directory_.size());
  header_.directoryOffset = dataEnd - removedBytes;
  // The file is cut where the new directory will end, never shorter, so that Save writes it
  // within room the file already has.
  const uint64_t directoryBytes =
      directory_.empty() ? 0 : authoring::EncodeDirectory(directory_).size();
  const uint32_t length = uint32_t(uint64_t(header_.directoryOffset) + directoryBytes);
  reserved_ = 0;
  return file_->Resize(length);
}

uint64_t CPackage::UnusedDataBytes() const {
  return authoring::UnusedDataBytes(directory_, header_.directoryOffset);
}

Status CPackage::Compact() {
  if (file_ == nullptr) return NotOpen();
  const std::vector<authoring::ByteRun> runs =
      authoring::LiveRuns(directory_, header_.directoryOffset);
  // Each run moves down to where the runs before it end. A run never moves up, so copying it
  // forward a chunk at a time never writes over bytes still to be read.
  constexpr uint32_t kChunk = 1 << 20;
  std::vector<unsigned char> buffer;
  std::vector<uint64_t> newBegins;
  uint64_t position = kPackageHeaderSize;
  for (const authoring::ByteRun& run : runs) {
    newBegins.push_back(position);
    if (run.begin != position) {
      if (buffer.empty()) buffer.resize(kChunk);
      for (uint64_t done = 0; done < run.end - run.begin;) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(kChunk, run.end - run.begin - done));
        Status status = file_->SeekTo(uint32_t(run.begin + done));
        if (status.ok()) status = file_->ReadExactly(buffer.data(), chunk);
        if (status.ok()) status = file_->SeekTo(uint32_t(position + done));
        if (status.ok()) status = file_->Write(buffer.data(), chunk);
        if (!status.ok()) return status;
        done += chunk;
      }
    }
    position += run.end - run.begin;
  }
  for (DirectoryEntry& entry : directory_) {
    for (size_t i = 0; i < runs.size(); ++i) {
      if (entry.offset >= runs[i].begin && entry.offset < runs[i].end) {
        entry.offset = uint32_t(newBegins[i] + (entry.offset - runs[i].begin));
        break;
      }
    }
    // An empty record (no packed bytes) lies in no run; it points at the start of the data.
    if (entry.packedSize == 0) entry.offset = kPackageHeaderSize;
  }
  header_.directoryOffset = uint32_t(position);
  // Save cuts what lies beyond the new directory.
  return Status();
}

Status CPackage::Save() {
  if (file_ == nullptr) return NotOpen();
  // With no entries no directory is written, and the directory size keeps its value.
  uint32_t end = header_.directoryOffset;
  Status status;
  if (header_.entryCount > 0) {
    const std::string bytes = authoring::EncodeDirectory(directory_);
    status = file_->SeekTo(header_.directoryOffset);
    if (status.ok()) status = file_->Write(bytes.data(), uint32_t(bytes.size()));
    if (status.ok()) {
      header_.directorySize = uint32_t(bytes.size());
      end += header_.directorySize;
    }
  }
  if (status.ok()) {
    unsigned char raw[kPackageHeaderSize];
    EncodePackageHeader(header_, raw);
    status = file_->SeekTo(0);
    if (status.ok()) status = file_->Write(raw, kPackageHeaderSize);
  }
  // Bytes that a failed packed-bytes write, or room reserved for it, left beyond the directory
  // are cut away, so that the package ends with its directory.
  uint32_t length = 0;
  if (status.ok()) status = file_->Length(&length);
  if (status.ok() && length > end) status = file_->Resize(end);
  if (status.ok()) status = file_->Flush();
  // A file lent by its owner stays open: the owner flushes it to the disk and closes it.
  if (owned_ == nullptr) {
    file_ = nullptr;
    return status;
  }
  if (status.ok()) status = file_->Sync();
  // Closed whatever happened before; the first failure is the one reported.
  const Status closed = file_->Close();
  file_ = nullptr;
  owned_.reset();
  return status.ok() ? closed : status;
}

}  // namespace respack
