#include "package/mapped_package.h"

#include <algorithm>
#include <memory>
#include <new>

namespace respack {

namespace {

// Bytes read at once into a walk's copy when no view can be had: enough for many records, so that
// a walk over a busy cache still makes one read per stretch of the directory rather than per
// record.
constexpr uint32_t kCopyStretch = 64 * 1024;

}  // namespace

CPackageBytes& CPackageBytes::operator=(CPackageBytes&& other) noexcept {
  if (this != &other) {
    hold_ = std::move(other.hold_);
    copy_ = std::move(other.copy_);
    data_ = other.data_;
    begin_ = other.begin_;
    end_ = other.end_;
    failure_ = std::move(other.failure_);
    other.Release();
  }
  return *this;
}

void CPackageBytes::Release() {
  hold_.Release();
  data_ = nullptr;
  begin_ = end_ = 0;
}

const unsigned char* CPackageBytes::ViewOf(const CMappedPackage& reader, uint32_t position,
                                           uint32_t length) {
  if (reader.bytes_ != nullptr || data_ != nullptr) return At(reader, position, length);
  if (reader.cache_ == nullptr || length == 0 || position > reader.size_ ||
      length > reader.size_ - position ||
      !reader.cache_->Hold(reader.file_, &reader, position, length, &hold_, *reader.files_)) {
    return nullptr;
  }
  data_ = hold_.At(hold_.Begin());
  begin_ = hold_.Begin();
  end_ = hold_.End();
  return data_ + (position - begin_);
}

const unsigned char* CPackageBytes::Fetch(const CMappedPackage& reader, uint32_t position,
                                          uint32_t length) {
  Release();
  if (reader.bytes_ != nullptr) {  // the caller's bytes: all of them at once
    data_ = reader.bytes_;
    begin_ = 0;
    end_ = reader.size_;
    return position <= end_ && length <= end_ - position ? data_ + position : nullptr;
  }
  if (reader.cache_ == nullptr || position > reader.size_ || length > reader.size_ - position) {
    return nullptr;
  }
  if (length != 0 &&
      reader.cache_->Hold(reader.file_, &reader, position, length, &hold_, *reader.files_).ok()) {
    data_ = hold_.At(hold_.Begin());
    begin_ = hold_.Begin();
    end_ = hold_.End();
    return data_ + (position - begin_);
  }
  // Longer than a window, or every view is held: a copy of a stretch from the file.
  // Out of memory, the copy throws: a walk never takes a lack of memory for the directory's end.
  const uint32_t stretch = std::min(std::max(length, kCopyStretch), reader.size_ - position);
  copy_.resize(stretch);
  if (stretch != 0) {
    respack::Status read =
        reader.files_->ReadViewedFile(reader.file_, position, copy_.data(), stretch);
    if (!read) {
      failure_ = std::move(read);
      return nullptr;
    }
  }
  data_ = copy_.data();
  begin_ = position;
  end_ = position + stretch;
  return data_;
}

respack::Status CMappedPackage::Open(const char* path, CViewCache& cache,
                                     platform::FileSystem& files) {
  Close();  // a reader opened again lets go of its earlier file instead of leaking it
  respack::Status status = files.OpenViewedFile(path, &file_);
  if (!status) return status;
  cache_ = &cache;
  files_ = &files;
  size_ = file_.size;
  if (size_ >= kPackageHeaderSize) {
    // A header that cannot be read (a failing disk, the file cut short at this moment) fails the
    // open: the reader would otherwise pass for a package without entries.
    unsigned char raw[kPackageHeaderSize];
    status = files.ReadViewedFile(file_, 0, raw, kPackageHeaderSize);
    if (!status) {
      Close();
      return respack::Status(respack::StatusCode::kReadFailed, path, status.osError());
    }
    header_ = DecodePackageHeader(raw);
  }
  return status;
}

respack::Status CMappedPackage::OpenBytes(const void* data, uint32_t size) {
  Close();
  if (data == nullptr) return respack::Status(respack::StatusCode::kInvalidArgument, "");
  if (size == 0) return respack::Status(respack::StatusCode::kEmptyFile, "");
  bytes_ = static_cast<const unsigned char*>(data);
  size_ = size;
  if (size_ >= kPackageHeaderSize) header_ = DecodePackageHeader(bytes_);
  return respack::Status();
}

void CMappedPackage::Close() {
  walk_ = DirectoryWalk();  // lets go of the walk's view before the views go
  if (cache_ != nullptr) cache_->Forget(this);
  platform::CloseViewedFile(&file_);
  cache_ = nullptr;
  files_ = nullptr;
  bytes_ = nullptr;
  size_ = 0;
  header_ = PackageHeader();
}

PackageCheck CMappedPackage::Check(respack::Status* readFailure) const {
  unsigned char head[kPackageHeaderSize];
  EncodePackageHeader(header_, head);
  CPackageBytes bytes;
  const uint32_t directoryOffset = header_.directoryOffset;
  // A directory that one view shows whole (most do: a window holds hundreds of thousands of
  // records) is checked in place in it; a longer one piece by piece.
  if (directoryOffset < size_) {
    if (const unsigned char* directory =
            bytes.ViewOf(*this, directoryOffset, size_ - directoryOffset)) {
      return CheckPackage(head, size_, directory);
    }
  }
  const PackageCheck check = CheckPackageWith(head, size_, [&](uint32_t position, uint32_t length) {
    return bytes.At(*this, directoryOffset + position, length);
  });
  if (readFailure != nullptr && !bytes.Failure().ok()) *readFailure = bytes.Failure();
  return check;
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
  // The walk holds the whole directory at once where one view shows it (see Check).
  if (walk.recordsLeft > 0 && walk.position < size_) {
    walk.bytes.ViewOf(*this, walk.position, size_ - walk.position);
  }
  return walk;
}

bool CMappedPackage::NextRecord(DirectoryWalk& walk, DirectoryRecordView& out) const {
  // A walk that ends lets go of its view at once: a walk kept after its end holds nothing.
  auto end = [&walk] {
    walk.recordsLeft = 0;
    walk.bytes.Release();
    return false;
  };
  if (walk.recordsLeft <= 0) return end();
  --walk.recordsLeft;
  const uint32_t position = walk.position;
  // Most records lie whole in the bytes the walk holds (never more than the file's): read them
  // there at once.
  uint32_t available = 0;
  if (const unsigned char* held = walk.bytes.Held(position, &available)) {
    const int16_t nameLength = available >= 2 ? int16_t(LoadLittleEndian16(held)) : -1;
    if (nameLength >= 0 && available >= kDirectoryRecordFixedSize + uint32_t(nameLength)) {
      const unsigned char* const fields = held + 2 + nameLength;
      out.name = reinterpret_cast<const char*>(held + 2);
      out.nameLength = uint32_t(nameLength);
      out.flags = LoadLittleEndian32(fields);
      out.offset = LoadLittleEndian32(fields + 4);
      out.size = LoadLittleEndian32(fields + 8);
      out.packedSize = LoadLittleEndian32(fields + 12);
      walk.position = position + kDirectoryRecordFixedSize + uint32_t(nameLength);
      return true;
    }
  }
  // A directory that starts or continues outside the file has no more records.
  if (position > size_ || size_ - position < 2) return end();
  const uint32_t left = size_ - position;
  // One look takes a whole record of any name a key can have (and its four words) at once; a
  // longer record takes a second one.
  const uint32_t first = std::min<uint32_t>(left, 2 + platform::kMaxPath + 16);
  const unsigned char* bytes = walk.bytes.At(*this, position, first);
  if (bytes == nullptr) return end();
  const int16_t nameLength = int16_t(LoadLittleEndian16(bytes));
  if (nameLength < 0 || uint32_t(nameLength) > left - 2) return end();
  // The name and as many of the four words as the file holds whole.
  const uint32_t words = std::min<uint32_t>(16, left - 2 - uint32_t(nameLength)) / 4 * 4;
  const uint32_t length = 2 + uint32_t(nameLength) + words;
  if (length > first) {
    bytes = walk.bytes.At(*this, position, length);
    if (bytes == nullptr) return end();
  }
  out.name = reinterpret_cast<const char*>(bytes + 2);
  out.nameLength = uint32_t(nameLength);
  const unsigned char* const fields = bytes + 2 + nameLength;
  uint32_t* const targets[] = {&out.flags, &out.offset, &out.size, &out.packedSize};
  for (uint32_t i = 0; i < words / 4; ++i) *targets[i] = LoadLittleEndian32(fields + 4 * i);
  walk.position = position + length;
  return true;
}

uint32_t CMappedPackage::DirectoryRecordBound() const {
  if (header_.entryCount <= 0 || header_.directoryOffset > size_) return 0;
  const uint32_t fit = (size_ - header_.directoryOffset) / kDirectoryRecordFixedSize + 2;
  return std::min(uint32_t(header_.entryCount), fit);
}

respack::Status CMappedPackage::ReadEntry(CEntryInflater& inflater, void* destination,
                                          uint32_t size, uint32_t offset,
                                          uint32_t packedSize) const {
  const respack::Status outside(StatusCode::kDamaged, StatusDetail::kOutsideFile);
  // Checked against the file alone: several threads may inflate entries of one package at once,
  // each with its own inflater.
  respack::Status readable = CheckEntry(offset, size, packedSize);
  if (!readable) return readable;
  if (bytes_ != nullptr) return inflater.Inflate(bytes_ + offset, packedSize, destination, size);
  if (cache_ == nullptr) return outside;  // nothing open
  if (packedSize == 0) return inflater.Inflate(nullptr, 0, destination, size);

  CViewHold hold;
  if (cache_->Hold(file_, this, offset, packedSize, &hold, *files_).ok()) {
    // Another program may cut the file short while it is mounted: bytes past the cut read as
    // zeros (see platform::ViewBytesIntact). They are checked after the inflate too, since the cut
    // may come while it runs; whatever the inflate made of such bytes is refused.
    const uint64_t end = uint64_t(offset) + packedSize;
    if (end > hold.IntactEnd()) return outside;
    respack::Status status = inflater.Inflate(hold.At(offset), packedSize, destination, size);
    if (end > hold.IntactEnd()) return outside;
    return status;
  }
  // Longer than a window, or every view is held by other reads: the packed bytes are read into a
  // buffer of their own for this inflate. A read that comes up short means the file was cut.
  std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[packedSize]);
  if (packed == nullptr) {
    return respack::Status(StatusCode::kNoMemory, StatusDetail::kNoPackedBuffer);
  }
  if (!files_->ReadViewedFile(file_, offset, packed.get(), packedSize)) return outside;
  return inflater.Inflate(packed.get(), packedSize, destination, size);
}

}  // namespace respack
