#include "authoring/package_reading.h"

#include "authoring/directory_list.h"

namespace respack {

namespace authoring {

Status ReadPackageListing(const std::string& path, CMappedPackage& reader,
                          PackageListing* listing) {
  *listing = PackageListing();
  const Status opened = reader.Open(path.c_str());
  if (!opened) return opened;
  // The package's own check judges the header and directory: a header that breaks a rule refuses
  // the file, a directory rule broken part way keeps the records before the fault. Packed bytes
  // outside the data region damage only their entries, which the reader refuses as they are read.
  listing->check = reader.Check();
  switch (listing->check.fault) {
    case StatusDetail::kNone:
    case StatusDetail::kPackedBytesOutsideData:
      break;
    case StatusDetail::kRecordOutsideFile:
    case StatusDetail::kRecordNameTooLong:
      listing->cutShort = true;
      break;
    default:
      return PackageCheckStatus(listing->check, path);
  }
  const uint32_t records = listing->check.SoundRecords();
  listing->entries.reserve(records);
  DirectoryEntry entry;
  for (uint32_t index = 0; index < records; ++index) {
    if (!(index == 0 ? reader.FirstEntry(entry) : reader.NextEntry(entry))) break;
    listing->entries.push_back(entry);
  }
  return Status();
}

Status ReadEntryContent(const CMappedPackage& reader, const DirectoryEntry& entry,
                        CEntryInflater& inflater, std::vector<unsigned char>& content) {
  // The reader judges the entry before anything is allocated for it, and again as it inflates.
  Status status = reader.CheckEntry(entry.offset, entry.size, entry.packedSize);
  if (status.ok()) {
    content.assign(size_t(entry.size), 0);
    status = reader.ReadEntry(inflater, content.data(), entry.size, entry.offset, entry.packedSize);
  }
  return status.WithSubject(entry.name);
}

uint64_t UnusedBytes(const CMappedPackage& reader, const std::vector<DirectoryEntry>& entries) {
  const uint64_t dataEnd = reader.Header().directoryOffset;
  const uint64_t directoryEnd = dataEnd + DirectoryLength(entries);
  const uint64_t fileSize = reader.FileSize();
  const uint64_t trailing = fileSize > directoryEnd ? fileSize - directoryEnd : 0;
  return UnusedDataBytes(entries, dataEnd) + trailing;
}

}  // namespace authoring

}  // namespace respack
