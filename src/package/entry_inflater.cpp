#include "package/entry_inflater.h"

#include <libdeflate.h>

#include <utility>

namespace respack {

namespace {

// A verdict on the entry's own bytes.
respack::Status Damaged(StatusDetail detail) {
  return respack::Status(StatusCode::kDamaged, detail);
}

}  // namespace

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

respack::Status CEntryInflater::Inflate(const void* packed, size_t packedSize, void* destination,
                                        size_t expectedSize) {
  if (!Prepare()) return respack::Status(StatusCode::kNoMemory, StatusDetail::kNoDecompressor);
  // libdeflate is never handed a null pointer: an empty entry inflates into this byte's room of 0.
  unsigned char none = 0;
  if (destination == nullptr) {
    if (expectedSize != 0) return Damaged(StatusDetail::kLongOutput);
    destination = &none;
  }
  if (packed == nullptr) {
    if (packedSize != 0) return Damaged(StatusDetail::kBadData);
    packed = &none;
  }
  // Without a count of bytes produced, libdeflate succeeds only when the stream fills the room
  // exactly, and says which way it missed. It checks the Adler-32 trailer and ignores whatever
  // follows it, as zlib's one-call inflation always did: packages that carry bytes after an
  // entry's stream keep reading as they did.
  switch (libdeflate_zlib_decompress(decompressor_, packed, packedSize, destination, expectedSize,
                                     nullptr)) {
    case LIBDEFLATE_SUCCESS:
      return respack::Status();
    case LIBDEFLATE_SHORT_OUTPUT:
      return Damaged(StatusDetail::kShortOutput);
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Damaged(StatusDetail::kLongOutput);
    case LIBDEFLATE_BAD_DATA:
    default:
      return Damaged(StatusDetail::kBadData);
  }
}

}  // namespace respack
