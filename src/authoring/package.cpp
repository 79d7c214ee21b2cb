// Opening a package for editing: the header and the whole directory, read through a descriptor.
#include "authoring/descriptor_io.h"
#include "authoring/package_editor.h"
#include "platform/platform.h"

namespace {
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
  if (!authoring::ReadExactly(descriptor_, raw, kPackageHeaderSize)) return FailOpen();
  header_ = DecodePackageHeader(raw);
  const int32_t length = authoring::FileLength(descriptor_);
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
  if (!authoring::SeekTo(descriptor_, directoryPosition_) ||
      !authoring::ReadExactly(descriptor_, rawLength, 2)) {
    return false;
  }
  const int16_t nameLength = int16_t(LoadLittleEndian16(rawLength));
  if (nameLength < 0 || nameLength >= kNameBufferSize) return false;
  char name[kNameBufferSize];
  if (!authoring::ReadExactly(descriptor_, name, uint32_t(nameLength))) return false;
  unsigned char words[16];
  if (!authoring::ReadExactly(descriptor_, words, sizeof(words))) return false;

  out.name.assign(name, size_t(nameLength));
  out.flags = LoadLittleEndian32(words);
  out.offset = LoadLittleEndian32(words + 4);
  out.size = LoadLittleEndian32(words + 8);
  out.packedSize = LoadLittleEndian32(words + 12);
  directoryPosition_ += kDirectoryRecordFixedSize + uint32_t(nameLength);
  return true;
}
