#include "package/entry_inflater.h"

#include <libdeflate.h>

#include <utility>

namespace respack {

const char* DescribeInflateStatus(InflateStatus status) {
  switch (status) {
    case InflateStatus::kOk:
      return "inflated";
    case InflateStatus::kBadData:
      return "not a sound zlib stream (damaged data, cut off, or a wrong checksum)";
    case InflateStatus::kShortOutput:
      return "the stream ends before the recorded size";
    case InflateStatus::kLongOutput:
      return "the stream runs past the recorded size";
    case InflateStatus::kNoDecompressor:
      return "no memory for a decompressor";
    case InflateStatus::kOutsideFile:
      return "the packed bytes lie outside the data region (or the file was cut short)";
    case InflateStatus::kTooLarge:
      return "the recorded size is 2 GiB or more";
    case InflateStatus::kImplausibleSize:
      return "the recorded size is more than the packed bytes can inflate to";
    case InflateStatus::kNoMemory:
      return "no memory for the packed bytes";
  }
  return "unknown inflate status";
}

respack::Status InflateFailureStatus(InflateStatus status, std::string subject) {
  switch (status) {
    case InflateStatus::kOk:
      return respack::Status();
    case InflateStatus::kNoDecompressor:
    case InflateStatus::kNoMemory:
      return respack::Status(respack::StatusCode::kNoMemory, std::move(subject));
    case InflateStatus::kBadData:
    case InflateStatus::kShortOutput:
    case InflateStatus::kLongOutput:
    case InflateStatus::kOutsideFile:
    case InflateStatus::kTooLarge:
    case InflateStatus::kImplausibleSize:
      break;
  }
  return respack::Status(respack::StatusCode::kDamaged, std::move(subject));
}

CEntryInflater::~CEntryInflater() {
  libdeflate_free_decompressor(decompressor_);
}

CEntryInflater::CEntryInflater(CEntryInflater&& other) noexcept
    : decompressor_(other.decompressor_) {
  other.decompressor_ = nullptr;
}

CEntryInflater& CEntryInflater::operator=(CEntryInflater&& other) noexcept {
  if (this != &other) {
    libdeflate_free_decompressor(decompressor_);
    decompressor_ = other.decompressor_;
    other.decompressor_ = nullptr;
  }
  return *this;
}

bool CEntryInflater::Prepare() {
  if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
  return decompressor_ != nullptr;
}

InflateStatus CEntryInflater::Inflate(const void* packed, size_t packedSize, void* destination,
                                      size_t expectedSize) {
  if (!Prepare()) return InflateStatus::kNoDecompressor;
  // libdeflate is never handed a null pointer: an empty entry inflates into this byte's room of 0.
  unsigned char none = 0;
  if (destination == nullptr) {
    if (expectedSize != 0) return InflateStatus::kLongOutput;
    destination = &none;
  }
  if (packed == nullptr) {
    if (packedSize != 0) return InflateStatus::kBadData;
    packed = &none;
  }
  // Without a count of bytes produced, libdeflate succeeds only when the stream fills the room
  // exactly, and says which way it missed. It checks the Adler-32 trailer and ignores whatever
  // follows it, as zlib's one-call inflation always did: packages that carry bytes after an
  // entry's stream keep reading as they did.
  switch (libdeflate_zlib_decompress(decompressor_, packed, packedSize, destination, expectedSize,
                                     nullptr)) {
    case LIBDEFLATE_SUCCESS:
      return InflateStatus::kOk;
    case LIBDEFLATE_SHORT_OUTPUT:
      return InflateStatus::kShortOutput;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return InflateStatus::kLongOutput;
    case LIBDEFLATE_BAD_DATA:
    default:
      return InflateStatus::kBadData;
  }
}

}  // namespace respack
