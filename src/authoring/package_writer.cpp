#include "authoring/package_writer.h"

#include <cstring>
#include <string>

#include "authoring/directory_list.h"
#include "platform/platform.h"

namespace respack {

namespace {

using respack::Status;
using respack::StatusCode;

PackageHeader EmptyPackageHeader() {
  PackageHeader header;
  header.packageTag = kPackageTag;
  header.entryCount = 0;
  header.directoryOffset = kPackageHeaderSize;
  header.directorySize = 0;
  return header;
}

}  // namespace

CPackageWriter::~CPackageWriter() = default;

Status CPackageWriter::Create(const char* path) {
  file_ = nullptr;
  replacement_.reset();
  if (path == nullptr) return Status(StatusCode::kInvalidArgument, std::string());
  replacement_.reset(new platform::FileReplacement(system_));
  const Status status = replacement_->Begin(path);
  if (!status.ok()) {
    replacement_.reset();
    return status;
  }
  file_ = &replacement_->Content();
  return Start();
}

Status CPackageWriter::Create(platform::File& file) {
  replacement_.reset();
  file_ = &file;
  return Start();
}

Status CPackageWriter::Start() {
  directory_.clear();
  directoryLength_ = 0;
  header_ = EmptyPackageHeader();
  unsigned char raw[kPackageHeaderSize];
  EncodePackageHeader(header_, raw);
  const Status status = file_->Write(raw, sizeof(raw));
  if (!status.ok()) {
    file_ = nullptr;
    replacement_.reset();
    header_ = PackageHeader();
  }
  return status;
}

Status CPackageWriter::AddEntry(const char* name, const void* data, uint32_t size,
                                uint32_t packedSize, uint32_t flags) {
  if (file_ == nullptr || (data == nullptr && packedSize != 0)) {
    return Status(StatusCode::kInvalidArgument, name != nullptr ? name : "");
  }
  if (!IsStorableName(name)) return Status(StatusCode::kNameTooLong, name != nullptr ? name : "");
  // The whole package must stay within the limit, the directory Finish writes after the data
  // included: bytes that fit while the directory does not would make a package no writer can
  // position in and no edit can save.
  const size_t position = authoring::IndexOfEntry(directory_, name);
  const uint64_t recordLength =
      position < directory_.size() ? 0 : kDirectoryRecordFixedSize + uint64_t(std::strlen(name));
  if (authoring::LengthAfterAdding(header_, directoryLength_, directory_, position, name,
                                   packedSize) > authoring::kLargestPackage) {
    return Status(StatusCode::kTooLarge, name);
  }
  // The directory changes only once the bytes are written, so it never points at bytes that are
  // not there.
  Status status = file_->SeekTo(header_.directoryOffset);
  if (status.ok() && packedSize != 0) status = file_->Write(data, packedSize);
  if (!status.ok()) return status;
  authoring::RecordWrittenEntry(directory_, header_, position, name, flags, size, packedSize);
  directoryLength_ += recordLength;
  return Status();
}

Status CPackageWriter::Finish() {
  if (file_ == nullptr) return Status(StatusCode::kInvalidArgument, std::string());
  Status status;
  if (header_.entryCount > 0 &&
      uint64_t(header_.directoryOffset) + directoryLength_ > authoring::kLargestPackage) {
    status = Status(StatusCode::kTooLarge, file_->Path());
  } else if (header_.entryCount > 0) {
    const std::string bytes = authoring::EncodeDirectory(directory_);
    status = file_->SeekTo(header_.directoryOffset);
    if (status.ok()) status = file_->Write(bytes.data(), uint32_t(bytes.size()));
    if (status.ok()) header_.directorySize = uint32_t(bytes.size());
  }
  if (status.ok()) {
    unsigned char raw[kPackageHeaderSize];
    EncodePackageHeader(header_, raw);
    status = file_->SeekTo(0);
    if (status.ok()) status = file_->Write(raw, sizeof(raw));
  }
  // A lent file is flushed for its owner, who decides what becomes of it.
  if (status.ok() && replacement_ == nullptr) status = file_->Flush();
  file_ = nullptr;
  if (replacement_ == nullptr) return status;
  // The package replaces the old file only when whole; a failure leaves the old file.
  if (status.ok()) status = replacement_->Commit();
  replacement_.reset();
  return status;
}

}  // namespace respack
