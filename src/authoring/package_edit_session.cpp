#include "authoring/package_edit_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "authoring/directory_list.h"
#include "authoring/level_compressor.h"
#include "authoring/package_readback.h"
#include "authoring/packed_file.h"
#include "package/directory_audit.h"
#include "package/entry_inflater.h"
#include "package/entry_name.h"
#include "package/package_check.h"
#include "platform/platform.h"

namespace respack {

namespace authoring {

using respack::Status;
using respack::StatusCode;

CPackageEditSession::CPackageEditSession(platform::FileSystem& system)
    : system_(system), replacement_(system), package_(system) {}

// The replacement abandons the copy when it goes; the editor only borrowed it.
CPackageEditSession::~CPackageEditSession() = default;

Status CPackageEditSession::Fail(Status status) {
  open_ = false;
  return AboutPackage(status);
}

Status CPackageEditSession::AboutPackage(Status status) const {
  const std::string& subject = status.subject();
  const bool copy =
      replacement_.Committed()
          ? false
          : !subject.empty() && (subject == replacement_.TargetPath() ||
                                 platform::IsTemporaryFileName(
                                     subject.substr(subject.find_last_of("\\/") + 1).c_str()));
  if (!copy) return status;
  return status.WithSubject(path_);
}

Status CPackageEditSession::Open(const char* path, const EditOptions& options) {
  if (open_ || path == nullptr) {
    return Status(StatusCode::kInvalidArgument, path == nullptr ? "" : path);
  }
  if (options.level != 0 && (options.level < kLeastLevel || options.level > kMostLevel)) {
    return Status(StatusCode::kInvalidArgument, path);
  }
  options_ = options;
  path_ = path;
  openCheck_ = PackageCheck();
  platform::FileReplacement::Options replacing;
  replacing.wait = options.wait;
  Status status = replacement_.Begin(path, replacing);
  if (status.ok() && !replacement_.TargetExisted()) {
    status = Status(StatusCode::kCannotOpen, path_, ENOENT);
  }
  if (status.ok() && !options.startEmpty) status = replacement_.CopyTargetToContent();
  if (!status.ok()) {
    system_.DebugOutput("CPackage::Open Failed!");
    return AboutPackage(status);
  }
  originalFile_.reset();
  original_.clear();
  if (options.startEmpty) {
    // The package is read in place, under the writer lock the replacement holds, and judged as
    // every package opened for editing is; the new package starts as an empty one.
    status = system_.OpenForReading(replacement_.TargetPath().c_str(), &originalFile_);
    if (!status.ok()) {
      system_.DebugOutput("CPackage::Open Failed!");
      return AboutPackage(status);
    }
    CPackage original(system_);
    original.SetEntriesMayBeDamaged(true);
    status = original.Open(*originalFile_);
    openCheck_ = original.OpenCheck();
    if (!status.ok()) return AboutPackage(status);
    original_ = original.Directory();
    originalHeader_ = original.Header();
    originalAfterDirectory_ = original.AfterDirectory();
    originalTrailing_ = original.TrailingBytes();
    PackageHeader empty;
    empty.packageTag = kPackageTag;
    empty.directoryOffset = kPackageHeaderSize;
    unsigned char raw[kPackageHeaderSize];
    EncodePackageHeader(empty, raw);
    status = replacement_.Content().SeekTo(0);
    if (status.ok()) status = replacement_.Content().Write(raw, kPackageHeaderSize);
    if (!status.ok()) return AboutPackage(status);
  }
  // The copy is private to this session and flushed whole at the commit: the editor need not
  // flush each chunk of a tail it moves.
  package_.SetCommitMovedChunks(false);
  // Nor take room ahead: a full disk fails a write of the copy, which is then abandoned.
  package_.SetReserveRoom(false);
  // An entry whose packed bytes lie outside the data region is damaged, not the directory: an edit
  // of the copy that asks for it may replace it. The commit refuses to carry it
  // (OutsideRecordCarried).
  package_.SetEntriesMayBeDamaged(options.entriesMayBeDamaged);
  status = package_.Open(replacement_.Content());
  if (!options.startEmpty) openCheck_ = package_.OpenCheck();
  if (!status.ok()) return AboutPackage(status);
  if (!options.startEmpty) original_ = package_.Directory();
  outsideRecords_.clear();
  if (!options.startEmpty && openCheck_.fault == StatusDetail::kPackedBytesOutsideData) {
    for (const DirectoryEntry& entry : original_) {
      if (!PackedBytesInsideData(package_.Header().directoryOffset, entry.offset,
                                 entry.packedSize)) {
        outsideRecords_.push_back(entry);
      }
    }
  }
  open_ = true;
  changed_.clear();
  allMoved_ = false;
  trailingCut_ = false;
  // Records the header lost count of would be dropped by the edit's directory: refused now. The
  // rest of what the edit carries is judged at the commit, once it is known what it carries.
  if (!options.startEmpty && !package_.AfterDirectory().ok()) {
    return Fail(package_.AfterDirectory().WithSubject(path_));
  }
  return Status();
}

bool CPackageEditSession::OriginalInOrder() const {
  if (originalFile_ == nullptr || originalTrailing_ != 0) return false;
  uint64_t at = kPackageHeaderSize;
  for (const DirectoryEntry& entry : original_) {
    if (entry.offset != at) return false;
    at += entry.packedSize;
  }
  return at == originalHeader_.directoryOffset;
}

Status CPackageEditSession::AuditCarriedRecords(const std::vector<size_t>& carried) {
  if (!open_ || originalFile_ == nullptr) return Status(StatusCode::kInvalidArgument, path_);
  std::vector<DirectoryEntry> entries;
  for (size_t position : carried) {
    if (position >= original_.size()) return Status(StatusCode::kInvalidArgument, path_);
    entries.push_back(original_[position]);
  }
  const Status status = AuditDirectory(entries);
  return status.ok() ? originalAfterDirectory_ : status;
}

Status CPackageEditSession::AuditOriginal(const std::vector<size_t>& carried) {
  Status status = AuditCarriedRecords(carried);
  if (status.ok()) {
    std::lock_guard<std::mutex> lock(originalMutex_);
    status = VerifyEntriesIn(*originalFile_, original_, carried, originalHeader_.directoryOffset);
  }
  return AboutOriginal(status);
}

Status CPackageEditSession::AboutOriginal(Status status) const {
  // A fault of the package as a whole (records its header does not count) names no record: it is
  // about the package. An empty name is a record's own fault, and names the record as it is.
  if (status.code() == StatusCode::kDamaged && status.subject().empty() &&
      status.detail() != StatusDetail::kEmptyName) {
    return status.WithSubject(path_);
  }
  return AboutPackage(status);
}

Status CPackageEditSession::AddFile(const char* name, const char* filePath, std::string* storedName,
                                    bool* replaced) {
  if (!open_ || name == nullptr || filePath == nullptr) {
    return Status(StatusCode::kInvalidArgument, name == nullptr ? "" : name);
  }
  if (!IsStorableName(name)) return Status(StatusCode::kNameTooLong, name);
  const int existing = FindDesignatedEntry(package_.Directory(), name);
  const std::string stored = existing >= 0 ? package_.Directory()[size_t(existing)].name : name;

  std::unique_ptr<CLevelCompressor> compressor;
  if (options_.level != 0) compressor.reset(new CLevelCompressor(options_.level));
  PackedFile packed;
  Status status = PackFile(filePath, packed, compressor.get());
  if (!status.ok()) return status;
  status = package_.AddEntry(stored.c_str(), packed.bytes.get(), packed.size, packed.packedSize, 0);
  // A failed add leaves the directory in memory as it was; the copy's bytes beyond the data end
  // are cut by the commit's save, or the copy is abandoned.
  if (!status.ok()) return AboutPackage(status);
  changed_.push_back(stored);
  if (storedName != nullptr) *storedName = stored;
  if (replaced != nullptr) *replaced = existing >= 0;
  return Status();
}

Status CPackageEditSession::AddPacked(const char* name, const PackedFile& packed) {
  if (!open_ || name == nullptr) return Status(StatusCode::kInvalidArgument, path_);
  const Status status =
      package_.AddEntry(name, packed.bytes.get(), packed.size, packed.packedSize, 0);
  if (!status.ok()) return AboutPackage(status);
  changed_.push_back(name);
  return Status();
}

Status CPackageEditSession::ReadOriginal(size_t position, uint32_t offset, uint32_t length,
                                         unsigned char* out) {
  const DirectoryEntry& entry = original_[position];
  const uint32_t dataEnd = originalHeader_.directoryOffset;
  if (entry.offset < kPackageHeaderSize || entry.offset > dataEnd ||
      entry.packedSize > dataEnd - entry.offset || offset < entry.offset ||
      length > entry.packedSize || offset - entry.offset > entry.packedSize - length) {
    return Status(StatusCode::kDamaged, entry.name);
  }
  Status status = originalFile_->SeekTo(offset);
  if (status.ok()) status = originalFile_->ReadExactly(out, length);
  return AboutPackage(status);
}

Status CPackageEditSession::InflateOriginal(size_t position, InflateScratch& scratch) {
  if (!open_ || originalFile_ == nullptr || position >= original_.size()) {
    return Status(StatusCode::kInvalidArgument, path_);
  }
  const DirectoryEntry& entry = original_[position];
  Status status =
      CheckEntryBytes(originalHeader_.directoryOffset, entry.offset, entry.size, entry.packedSize);
  if (!status.ok()) return status.WithSubject(entry.name);
  try {
    if (scratch.packed.size() < entry.packedSize) scratch.packed.resize(entry.packedSize);
    scratch.content.resize(entry.size);
  } catch (const std::bad_alloc&) {
    return Status(StatusCode::kNoMemory, entry.name);
  }
  {
    std::lock_guard<std::mutex> lock(originalMutex_);
    status = ReadOriginal(position, entry.offset, entry.packedSize, scratch.packed.data());
  }
  if (!status.ok()) return status;
  return scratch.inflater
      .Inflate(scratch.packed.data(), entry.packedSize, scratch.content.data(), entry.size)
      .WithSubject(entry.name);
}

Status CPackageEditSession::OriginalHolds(size_t position, const unsigned char* content,
                                          uint32_t size, InflateScratch& scratch, bool* holds) {
  if (holds == nullptr || (content == nullptr && size != 0)) {
    return Status(StatusCode::kInvalidArgument, path_);
  }
  *holds = false;
  if (position < original_.size() && original_[position].size != size) return Status();
  const Status status = InflateOriginal(position, scratch);
  // A damaged entry holds nothing: its file is packed anew, which repairs it.
  if (status.code() == StatusCode::kDamaged) return Status();
  if (!status.ok()) return status;
  *holds = size == 0 || std::memcmp(scratch.content.data(), content, size) == 0;
  return Status();
}

Status CPackageEditSession::AddOriginal(size_t position) {
  return AddOriginals(std::vector<size_t>{position});
}

Status CPackageEditSession::AddOriginals(const std::vector<size_t>& positions) {
  return CopyOriginals(positions);
}

Status CPackageEditSession::CarryOriginals(const std::vector<size_t>& positions) {
  Status status = AuditCarriedRecords(positions);
  if (!status.ok()) return AboutOriginal(status);
  status = CopyOriginals(positions);
  if (!status.ok()) return status;
  // The bytes were copied by the system, without passing through here: they are judged where they
  // landed, read back from the new package as the commit of an edit of a copy reads its entries.
  std::unordered_set<std::string> carried;
  for (size_t position : positions) carried.insert(original_[position].name);
  std::vector<size_t> landed;
  for (size_t i = 0; i < package_.Directory().size(); ++i) {
    if (carried.count(package_.Directory()[i].name) != 0) landed.push_back(i);
  }
  return VerifyEntries(landed);
}

Status CPackageEditSession::CopyOriginals(const std::vector<size_t>& positions) {
  if (!open_ || originalFile_ == nullptr) return Status(StatusCode::kInvalidArgument, path_);
  for (size_t position : positions) {
    if (position >= original_.size()) return Status(StatusCode::kInvalidArgument, path_);
  }
  // A run of entries whose bytes follow one another is copied with one read and one write, up to
  // this many bytes (an entry larger than that is a run of its own).
  constexpr uint64_t kRunBytes = 8u << 20;
  std::vector<DirectoryEntry> run;
  for (size_t at = 0; at < positions.size();) {
    run.clear();
    const DirectoryEntry& first = original_[positions[at]];
    uint64_t length = 0;
    size_t end = at;
    while (end < positions.size()) {
      const DirectoryEntry& entry = original_[positions[end]];
      if (end > at && (uint64_t(entry.offset) != uint64_t(first.offset) + length ||
                       length + entry.packedSize > kRunBytes)) {
        break;
      }
      // Each entry's record is judged before its bytes are read: they must lie inside the data
      // region, and its size must be one they can inflate to.
      const Status record = CheckEntryBytes(originalHeader_.directoryOffset, entry.offset,
                                            entry.size, entry.packedSize);
      if (!record.ok()) return record.WithSubject(entry.name);
      run.push_back(entry);
      run.back().offset = uint32_t(length);
      length += entry.packedSize;
      ++end;
    }
    // Nothing to look at on the way: the system copies the bytes from file to file.
    const Status status =
        package_.AddEntriesFrom(run, *originalFile_, first.offset, uint32_t(length));
    if (!status.ok()) return AboutPackage(status);
    at = end;
  }
  return Status();
}

Status CPackageEditSession::Delete(const char* name) {
  if (!open_ || name == nullptr) return Status(StatusCode::kInvalidArgument, "");
  const Status status = package_.DeleteEntry(name);
  // A delete that failed part way has moved bytes the directory no longer describes: the copy
  // cannot be committed any more.
  if (!status.ok() && status.code() != StatusCode::kNotFound) return Fail(status);
  if (status.ok()) allMoved_ = true;
  return status.code() == StatusCode::kNotFound ? status : AboutPackage(status);
}

Status CPackageEditSession::Compact() {
  if (!open_) return Status(StatusCode::kInvalidArgument, path_);
  // The save cuts whatever follows the directory: the commit takes those bytes out.
  trailingCut_ = true;
  if (package_.UnusedDataBytes() == 0) return Status();
  const Status status = package_.Compact();
  if (!status.ok()) return Fail(status);
  allMoved_ = true;
  return Status();
}

uint64_t CPackageEditSession::SizeNow() const {
  return uint64_t(package_.Header().directoryOffset) +
         (package_.Directory().empty() ? 0 : EncodeDirectory(package_.Directory()).size());
}

Status CPackageEditSession::VerifyEntries(const std::vector<size_t>& positions) {
  platform::File& file = replacement_.Content();
  uint32_t fileSize = 0;
  const Status status = file.Length(&fileSize);
  if (!status.ok()) return status;
  return VerifyEntriesIn(file, package_.Directory(), positions, fileSize);
}

void CPackageEditSession::InflateInMemory(const std::vector<DirectoryEntry>& directory,
                                          const std::vector<size_t>& order, size_t at, size_t end,
                                          const unsigned char* packed,
                                          const std::vector<uint64_t>& starts,
                                          std::vector<Status>& verdicts) {
  const unsigned threads = options_.threads > 0 ? options_.threads : 1;
  if (inflaters_.size() < threads) {
    inflaters_.resize(threads);
    contents_.resize(threads);
  }
  const auto inflate = [&](unsigned thread) {
    for (size_t k = at + thread; k < end; k += threads) {
      Status& verdict = verdicts[k - at];
      if (!verdict.ok()) continue;
      const DirectoryEntry& entry = directory[order[k]];
      std::vector<unsigned char>& content = contents_[thread];
      try {
        if (content.size() < entry.size) content.resize(entry.size);
      } catch (const std::bad_alloc&) {
        verdict = Status(StatusCode::kNoMemory, path_);
        continue;
      }
      verdict = inflaters_[thread].Inflate(packed + starts[k - at], entry.packedSize,
                                           content.data(), entry.size);
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads && t < end - at; ++t) {
    try {
      workers.emplace_back(inflate, t);
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread takes the rest
    }
  }
  for (unsigned t = unsigned(workers.size()) + 1; t < threads; ++t) inflate(t);
  inflate(0);
  for (std::thread& worker : workers) worker.join();
}

Status CPackageEditSession::VerifyEntriesIn(platform::File& file,
                                            const std::vector<DirectoryEntry>& directory,
                                            const std::vector<size_t>& positions,
                                            uint32_t dataEnd) {
  Status status;
  // The packed bytes are read in file order, a batch of up to kBatchBytes at a time (an entry
  // larger than that is a batch of its own), and each batch is inflated on the session's threads
  // while nothing else reads: one reader keeps the disk streaming, the threads keep the cores busy.
  constexpr uint64_t kBatchBytes = 32u << 20;
  std::vector<size_t> order(positions);
  std::stable_sort(order.begin(), order.end(), [&directory](size_t a, size_t b) {
    return directory[a].offset < directory[b].offset;
  });
  std::vector<unsigned char> packed;
  std::vector<uint64_t> starts;  // per entry of the batch: where its packed bytes begin
  std::vector<Status> verdicts;  // per entry of the batch
  for (size_t at = 0; at < order.size();) {
    // Each entry is judged before anything is allocated for it: the batch holds only the packed
    // bytes of entries whose records can be read (which lie inside the data region).
    size_t end = at;
    uint64_t length = 0;
    starts.clear();
    verdicts.clear();
    while (end < order.size()) {
      const DirectoryEntry& entry = directory[order[end]];
      Status verdict = CheckEntryBytes(dataEnd, entry.offset, entry.size, entry.packedSize);
      const uint32_t packedSize = verdict.ok() ? entry.packedSize : 0;
      if (end > at && length + packedSize > kBatchBytes) break;
      starts.push_back(length);
      verdicts.push_back(std::move(verdict));
      length += packedSize;
      ++end;
    }
    try {
      if (packed.size() < length) packed.resize(size_t(length));
    } catch (const std::bad_alloc&) {
      return Status(StatusCode::kNoMemory, path_);
    }
    for (size_t k = at; k < end; ++k) {
      const DirectoryEntry& entry = directory[order[k]];
      if (!verdicts[k - at].ok() || entry.packedSize == 0) continue;
      status = file.SeekTo(entry.offset);
      if (status.ok()) status = file.ReadExactly(packed.data() + starts[k - at], entry.packedSize);
      if (!status.ok()) return status;
    }
    InflateInMemory(directory, order, at, end, packed.data(), starts, verdicts);
    // The first failure in directory order, so that the answer does not depend on the threads.
    size_t failed = directory.size();
    for (size_t k = at; k < end; ++k) {
      if (!verdicts[k - at].ok() && order[k] < failed) failed = order[k];
    }
    if (failed < directory.size()) {
      for (size_t k = at; k < end; ++k) {
        // An inflater that found no memory says nothing about the entry: kNoMemory, not kDamaged.
        if (order[k] == failed) return verdicts[k - at].WithSubject(directory[failed].name);
      }
    }
    at = end;
  }
  return Status();
}

Status CPackageEditSession::OutsideRecordCarried() const {
  for (const DirectoryEntry& outside : outsideRecords_) {
    for (const DirectoryEntry& entry : package_.Directory()) {
      if (entry.name == outside.name && entry.offset == outside.offset &&
          entry.packedSize == outside.packedSize) {
        // About the package: the check that found it at the open has its numbers.
        return Status(StatusCode::kDamaged, StatusDetail::kPackedBytesOutsideData, path_);
      }
    }
  }
  return Status();
}

Status CPackageEditSession::VerifyAll() {
  if (!open_) return Status(StatusCode::kInvalidArgument, path_);
  const Status outside = OutsideRecordCarried();
  if (!outside.ok()) return outside;
  const Status audited = AuditDirectory(package_.Directory());
  if (!audited.ok()) return audited;
  std::vector<size_t> positions(package_.Directory().size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  return VerifyEntries(positions);
}

Status CPackageEditSession::Commit() {
  if (!open_) return Status(StatusCode::kInvalidArgument, path_);
  open_ = false;
  // No edit carries an entry whose packed bytes lay outside the data region (whatever bytes the
  // record points at now), writes two names a host cannot tell apart, or two entries over the same
  // bytes.
  Status status = OutsideRecordCarried();
  if (!status.ok()) return status;
  status = AuditDirectory(package_.Directory());
  if (!status.ok()) return status;
  status = package_.Save();
  if (!status.ok()) return AboutPackage(status);

  // The new package as a reader sees it: its header and directory read back from the copy and
  // judged by the package check; the packed bytes are read entry by entry below.
  PackageCheck check;
  status = ReadBackPackage(replacement_.Content(), &check);
  if (!status.ok()) return AboutPackage(status);
  if (!check.sound() || check.recordsInside != package_.Directory().size()) {
    return Status(StatusCode::kDamaged, path_);
  }
  // An edit of a copy carries every entry it did not write into the new package: each is judged
  // as verify judges it, so that no edit turns a damaged package into another one. A rebuild
  // judges what it packed, and what it copied was judged before (AuditOriginal, OriginalHolds).
  std::vector<size_t> positions;
  for (size_t i = 0; i < package_.Directory().size(); ++i) {
    const std::string& name = package_.Directory()[i].name;
    if (!options_.startEmpty || allMoved_ ||
        std::find(changed_.begin(), changed_.end(), name) != changed_.end()) {
      positions.push_back(i);
    }
  }
  status = VerifyEntries(positions);
  if (!status.ok()) return status;
  // The old package is read no more; Windows cannot move a file over one that is still open.
  originalFile_.reset();
  return AboutPackage(replacement_.Commit());
}

}  // namespace authoring

}  // namespace respack
