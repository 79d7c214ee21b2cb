#include "authoring/package_writer.h"

#include <string>

#include "authoring/directory_list.h"
#include "platform/platform.h"

namespace {

bool WriteItem(std::FILE* file, const void* bytes, size_t length) {
  return length == 0 || std::fwrite(bytes, length, 1, file) == 1;
}

bool SeekTo(std::FILE* file, uint32_t position) {
  return position <= uint32_t(INT32_MAX) && std::fseek(file, long(position), SEEK_SET) == 0;
}

PackageHeader EmptyPackageHeader() {
  PackageHeader header;
  header.packageTag = kPackageTag;
  header.entryCount = 0;
  header.directoryOffset = kPackageHeaderSize;
  header.directorySize = 0;
  return header;
}

}  // namespace

CPackageWriter::~CPackageWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool CPackageWriter::Create(const char* path) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  directory_.clear();
  header_ = PackageHeader();
  if (path == nullptr) return false;

  // Whatever is there goes first. A mounted package cannot be deleted, and then the open for
  // writing below fails as well.
  if (std::FILE* existing = platform::OpenStdioFile(path, "rb")) {
    std::fclose(existing);
    platform::RemoveFile(path);
  }

  std::FILE* created = platform::OpenStdioFile(path, "wb");
  if (created == nullptr) return false;
  header_ = EmptyPackageHeader();
  unsigned char raw[kPackageHeaderSize];
  EncodePackageHeader(header_, raw);
  const bool written = WriteItem(created, raw, sizeof(raw));
  // The close flushes the header, so its result is part of whether the header was written.
  if (std::fclose(created) != 0 || !written) return false;

  file_ = platform::OpenStdioFile(path, "r+b");
  if (file_ == nullptr) return false;
  // Unbuffered, so that a write that fails is reported by the fwrite that made it and not by a
  // later flush.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

bool CPackageWriter::AddEntry(const char* name, const void* data, uint32_t size,
                              uint32_t packedSize, uint32_t flags) {
  if (file_ == nullptr || !IsStorableName(name) || (data == nullptr && packedSize != 0) ||
      !authoring::FitsAfterDataEnd(header_, packedSize)) {
    return false;
  }
  // The directory changes only once the bytes are written, so it never points at bytes that are
  // not there.
  if (!SeekTo(file_, header_.directoryOffset) || !WriteItem(file_, data, packedSize)) return false;
  authoring::RecordWrittenEntry(directory_, header_, name, flags, size, packedSize);
  return true;
}

bool CPackageWriter::Finish() {
  if (file_ == nullptr) return false;
  bool written = true;
  if (header_.entryCount > 0) {
    const std::string bytes = authoring::EncodeDirectory(directory_);
    written =
        SeekTo(file_, header_.directoryOffset) && WriteItem(file_, bytes.data(), bytes.size());
    if (written) header_.directorySize = uint32_t(bytes.size());
  }
  if (written) {
    unsigned char raw[kPackageHeaderSize];
    EncodePackageHeader(header_, raw);
    written = SeekTo(file_, 0) && WriteItem(file_, raw, sizeof(raw));
  }
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return written && closed;
}
