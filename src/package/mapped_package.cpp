#include "package/mapped_package.h"

#include <algorithm>

namespace respack {

Status CMappedPackage::Open(const char* path) {
  Close();  // a reader opened again lets go of its earlier file instead of leaking it
  header_ = PackageHeader();
  walk_ = DirectoryWalk();
  respack::Status status = platform::MapFileReadOnly(path, &mapped_);
  if (!status) return status;
  mappedFile_ = true;
  ReadHeader();
  return status;
}

respack::Status CMappedPackage::OpenBytes(const void* data, uint32_t size) {
  Close();
  header_ = PackageHeader();
  walk_ = DirectoryWalk();
  if (data == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, "");
  if (size == 0) return respack::Status(respack::StatusCode::kEmptyFile, "");
  // No handles: MappedBytesIntact answers the whole size, and Close has nothing to release.
  mapped_.data = static_cast<const unsigned char*>(data);
  mapped_.size = size;
  ReadHeader();
  return respack::Status();
}

void CMappedPackage::ReadHeader() {
  cursor_.Reset(mapped_.data, mapped_.size);
  unsigned char raw[kPackageHeaderSize];
  if (cursor_.ReadFixed(raw, kPackageHeaderSize)) header_ = DecodePackageHeader(raw);
}

void CMappedPackage::Close() {
  if (mappedFile_) platform::UnmapFile(&mapped_);
  mapped_ = platform::MappedFile();
  mappedFile_ = false;
  cursor_.Reset(nullptr, 0);
}

bool CMappedPackage::FirstEntry(DirectoryEntry& out) {
  if (header_.entryCount == 0) return false;
  walk_ = BeginDirectory();
  return NextEntry(out);
}

bool CMappedPackage::NextEntry(DirectoryEntry& out) {
  DirectoryRecordView record;
  record.flags = out.flags;
  record.offset = out.offset;
  record.size = out.size;
  record.packedSize = out.packedSize;
  if (!NextRecord(walk_, record)) return false;
  out.name.assign(record.name, record.nameLength);
  out.flags = record.flags;
  out.offset = record.offset;
  out.size = record.size;
  out.packedSize = record.packedSize;
  return true;
}

DirectoryWalk CMappedPackage::BeginDirectory() const {
  DirectoryWalk walk;
  walk.recordsLeft = header_.entryCount;
  walk.position = header_.directoryOffset;
  return walk;
}

bool CMappedPackage::NextRecord(DirectoryWalk& walk, DirectoryRecordView& out) const {
  if (walk.recordsLeft <= 0) return false;
  --walk.recordsLeft;
  // A directory that starts or continues outside the file has no more records.
  const uint32_t fileSize = mapped_.size;
  uint32_t position = walk.position;
  if (position > fileSize || fileSize - position < 2) return false;
  const unsigned char* const data = mapped_.data;
  const int16_t nameLength = int16_t(LoadLittleEndian16(data + position));
  position += 2;
  if (nameLength < 0 || uint32_t(nameLength) > fileSize - position) return false;
  out.name = reinterpret_cast<const char*>(data + position);
  out.nameLength = uint32_t(nameLength);
  position += uint32_t(nameLength);

  uint32_t* const words[] = {&out.flags, &out.offset, &out.size, &out.packedSize};
  for (uint32_t* word : words) {
    if (fileSize - position < 4) break;  // this word and the ones after it are cut off
    *word = LoadLittleEndian32(data + position);
    position += 4;
  }
  walk.position = position;
  return true;
}

uint32_t CMappedPackage::DirectoryRecordBound() const {
  if (header_.entryCount <= 0 || header_.directoryOffset > mapped_.size) return 0;
  const uint32_t fit = (mapped_.size - header_.directoryOffset) / kDirectoryRecordFixedSize + 2;
  return std::min(uint32_t(header_.entryCount), fit);
}

InflateStatus CMappedPackage::ReadEntry(CEntryInflater& inflater, void* destination, uint32_t size,
                                        uint32_t offset, uint32_t packedSize) const {
  // Checked against the mapping alone, without the byte cursor: several threads may inflate
  // entries of one package at once, each with its own inflater.
  const InflateStatus readable = CheckEntry(offset, size, packedSize);
  if (readable != InflateStatus::kOk) return readable;
  // Another program may cut the file short while it is mounted: bytes past the cut read as zeros
  // (see platform::MappedBytesIntact). They are checked after the inflate too, since the cut may
  // come while it runs; whatever the inflate made of such bytes is refused.
  const uint64_t end = uint64_t(offset) + packedSize;
  if (end > platform::MappedBytesIntact(mapped_)) return InflateStatus::kOutsideFile;
  const InflateStatus status =
      inflater.Inflate(mapped_.data + offset, packedSize, destination, size);
  if (end > platform::MappedBytesIntact(mapped_)) return InflateStatus::kOutsideFile;
  return status;
}

}  // namespace respack
