#include "package/mapped_package.h"

bool CMappedPackage::Open(const char* path) {
  Close();  // a reader opened again lets go of its earlier file instead of leaking it
  header_ = PackageHeader();
  if (path == nullptr || !platform::MapFileReadOnly(path, &mapped_)) return false;
  cursor_.Reset(mapped_.data, mapped_.size);
  unsigned char raw[kPackageHeaderSize];
  if (cursor_.ReadFixed(raw, kPackageHeaderSize)) header_ = DecodePackageHeader(raw);
  return true;
}

void CMappedPackage::Close() {
  platform::UnmapFile(&mapped_);
  cursor_.Reset(nullptr, 0);
}

bool CMappedPackage::FirstEntry(DirectoryEntry& out) {
  if (header_.entryCount == 0) return false;
  entryIndex_ = -1;
  directoryPosition_ = header_.directoryOffset;
  return NextEntry(out);
}

bool CMappedPackage::NextEntry(DirectoryEntry& out) {
  ++entryIndex_;
  if (entryIndex_ >= header_.entryCount) return false;
  // A directory that starts or continues outside the file has no more records.
  if (!cursor_.SetPosition(directoryPosition_)) return false;
  unsigned char rawLength[2];
  if (!cursor_.ReadFixed(rawLength, 2)) return false;
  const int16_t nameLength = int16_t(LoadLittleEndian16(rawLength));
  if (nameLength < 0 || !cursor_.HasBytes(uint32_t(nameLength))) return false;
  out.name.assign(reinterpret_cast<const char*>(cursor_.Current()), size_t(nameLength));
  cursor_.Skip(uint32_t(nameLength));

  uint32_t* const words[] = {&out.flags, &out.offset, &out.size, &out.packedSize};
  for (uint32_t* word : words) {
    unsigned char raw[4];
    if (cursor_.ReadFixed(raw, 4)) *word = LoadLittleEndian32(raw);
  }
  directoryPosition_ = cursor_.Position();
  return true;
}

InflateStatus CMappedPackage::ReadEntry(CEntryInflater& inflater, void* destination, uint32_t size,
                                        uint32_t offset, uint32_t packedSize) {
  if (!cursor_.SetPosition(offset) || !cursor_.HasBytes(packedSize))
    return InflateStatus::kOutsideFile;
  return inflater.Inflate(cursor_.Current(), packedSize, destination, size);
}
