// The order of a file replacement's steps and the fault checks before each; the steps themselves
// are the platform's (replacement_steps.h).
#include "platform/file_replacement.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/replacement_steps.h"

namespace respack {

namespace platform {

namespace {

using respack::StatusCode;

// ".~respack-" + 8 hex digits + ".tmp": hidden on POSIX, and unlike any name a user gives.
const char kTemporaryPrefix[] = ".~respack-";
const char kTemporarySuffix[] = ".tmp";
// IsTemporaryFileName requires exactly this many hex digits between the prefix and the suffix, so
// a matching name is always 10 + 8 + 4 = 22 characters long.
constexpr size_t kTemporaryDigits = 8;

// The content of an in-place replacement, gathered in memory until Commit writes it over the
// target: nothing of the old content changes before the whole new content is known and its room
// is reserved.
class MemoryFile : public File {
 public:
  // The path is the target's, so every status this file answers names the file the content will
  // replace.
  MemoryFile(FileSystem& system, const char* path) : File(system, path) {}
  const std::vector<unsigned char>& Bytes() const { return bytes_; }

 protected:
  Status DoRead(void* buffer, uint32_t length, uint32_t* got) override {
    // DoSeek lets the position pass the end; the position is then past the size, so `left` is 0
    // and the read gives 0 bytes instead of an underflowed count.
    const size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    *got = uint32_t(left < length ? left : length);
    if (*got > 0) std::memcpy(buffer, bytes_.data() + position_, *got);
    position_ += *got;
    return Status();
  }
  Status DoWrite(const void* buffer, uint32_t length) override {
    if (length == 0) return Status();
    const size_t end = position_ + length;
    // Keeps the gathered content within the 2 GiB offset limit. For example, position 0x7FFFFFF0
    // plus 0x20 bytes gives an end past INT32_MAX, which fails before anything is resized.
    if (end > uint32_t(INT32_MAX)) return Status(StatusCode::kWriteFailed, Path());
    try {
      // The vector only grows, so bytes beyond `end` stay. After a seek past the end, resize
      // zero-fills the gap before the copy.
      if (end > bytes_.size()) bytes_.resize(end);
    } catch (...) {
      return Status(StatusCode::kNoMemory, Path());
    }
    std::memcpy(bytes_.data() + position_, buffer, length);
    position_ = end;
    return Status();
  }
  Status DoSeek(uint32_t position) override {
    if (position > uint32_t(INT32_MAX)) return Status(StatusCode::kSeekFailed, Path());
    position_ = position;
    return Status();
  }
  Status DoLength(uint32_t* length) override {
    *length = uint32_t(bytes_.size());
    // Moves the position to the end, as File::Length promises for every kind of file.
    position_ = bytes_.size();
    return Status();
  }
  Status DoResize(uint32_t length) override {
    try {
      bytes_.resize(length);
    } catch (...) {
      return Status(StatusCode::kNoMemory, Path());
    }
    return Status();
  }
  Status DoReserve(uint32_t length) override {
    // Only grows, with zeroed bytes. A length at or below the size leaves the content alone, as
    // File::Reserve requires.
    return length > bytes_.size() ? DoResize(length) : Status();
  }
  // Flush, sync and close have nothing to hand on: the bytes reach the target only through
  // Commit's WriteInPlace.
  Status DoFlush() override { return Status(); }
  Status DoSync() override { return Status(); }
  Status DoClose() override { return Status(); }

 private:
  std::vector<unsigned char> bytes_;
  size_t position_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Open folders

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

Status Folder::Open(const char* path, Folder* out) {
  if (path == nullptr || out == nullptr) return Status(StatusCode::kInvalidArgument, "");
  // An empty path opens the current folder. A top-level open has no parent or name and never
  // creates.
  return out->Take(nullptr, *path == '\0' ? "." : path, nullptr, false);
}

Status Folder::OpenChild(const char* name, bool create, Folder* out) const {
  if (handle_ == nullptr || name == nullptr || out == nullptr) {
    return Status(StatusCode::kInvalidArgument, name == nullptr ? "" : name);
  }
  // The joined path serves for statuses and Path(). The open itself is given this folder and the
  // single component `name`.
  return out->Take(this, path_ + replacement::kFolderSeparator + name, name, create);
}

// The handle and path are replaced only after OpenFolder succeeds, so a failed open leaves `out`
// as it was. The status carries the system's error.
Status Folder::Take(const Folder* parent, std::string path, const char* name, bool create) {
  HandlePtr handle;
  const int error = replacement::OpenFolder(parent, path, name, create, &handle);
  if (error != 0) return Status(StatusCode::kCannotOpen, path, error);
  handle_ = std::move(handle);
  path_ = std::move(path);
  return Status();
}

bool IsTemporaryFileName(const char* name) {
  if (name == nullptr) return false;
  const size_t prefix = sizeof(kTemporaryPrefix) - 1;
  const size_t suffix = sizeof(kTemporarySuffix) - 1;
  const size_t length = std::strlen(name);
  // Checking the length first keeps the later offsets inside the string. For example,
  // ".~respack-0a1b2c3d.tmp" passes, while uppercase hex digits fail.
  if (length != prefix + kTemporaryDigits + suffix) return false;
  if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
  if (std::strcmp(name + prefix + kTemporaryDigits, kTemporarySuffix) != 0) return false;
  for (size_t i = prefix; i < prefix + kTemporaryDigits; ++i) {
    // strchr also finds the terminating null, hence the explicit '\0' test.
    if (std::strchr("0123456789abcdef", name[i]) == nullptr || name[i] == '\0') return false;
  }
  return true;
}

FileReplacement::FileReplacement(FileSystem& system) : system_(system) {}

FileReplacement::~FileReplacement() {
  if (state_ == nullptr) return;
  // Closing the temporary comes before Release so that it can be removed.
  content_.reset();
  // A test's file system that "stopped the process" leaves the temporary file behind, as a kill
  // would; the next replacement in the folder removes it.
  const bool remove =
      !committed_ && !replacement::TemporaryPath(*state_).empty() &&
      system_.Fault(FileOperation::kRemove, replacement::TemporaryPath(*state_).c_str()).ok();
  replacement::Release(*state_, remove);
}

// Unlike the destructor, this does not check committed_. It resets state_ so the same object can
// Begin again, and it answers `status` unchanged.
Status FileReplacement::Fail(Status status) {
  content_.reset();
  if (state_ != nullptr) {
    const bool remove =
        !replacement::TemporaryPath(*state_).empty() &&
        system_.Fault(FileOperation::kRemove, replacement::TemporaryPath(*state_).c_str()).ok();
    replacement::Release(*state_, remove);
    state_.reset();
  }
  return status;
}

Status FileReplacement::Begin(const char* path, const Options& options) {
  if (path == nullptr || *path == '\0') {
    return Status(StatusCode::kInvalidArgument, path == nullptr ? std::string() : path);
  }
  return BeginAt(path, nullptr, nullptr, options);
}

Status FileReplacement::BeginIn(const Folder& folder, const char* name, const Options& options) {
  if (name == nullptr || *name == '\0' || !folder.IsOpen()) {
    return Status(StatusCode::kInvalidArgument, name == nullptr ? std::string() : name);
  }
  return BeginAt(nullptr, &folder, name, options);
}

Status FileReplacement::BeginAt(const char* path, const Folder* folder, const char* name,
                                const Options& options) {
  // A replacement already in progress is refused, naming its own target.
  if (state_ != nullptr) return Status(StatusCode::kInvalidArgument, TargetPath());
  // Flags from any earlier replacement on this object are cleared before the new one starts.
  options_ = options;
  committed_ = false;
  inPlace_ = false;
  state_.reset(replacement::NewState());
  // The lock comes first; stale-temporary removal and the temporary's creation follow it. Any
  // failure from here on goes through Fail, which releases the state.
  Status status = replacement::Lock(*state_, path, folder, name, options.wait);
  if (!status.ok()) return Fail(status);
  if (options.removeStaleTemporaries) replacement::RemoveStaleTemporaries(*state_);

  // The kOpen fault is asked before the temporary exists, so a refusal here creates nothing.
  status = system_.Fault(FileOperation::kOpen, replacement::TargetPath(*state_).c_str());
  if (!status.ok()) return Fail(status);
  int descriptor = -1;
  bool folderRefused = false;
  status = replacement::CreateTemporary(*state_, &descriptor, &folderRefused);
  if (status.ok()) {
    // The descriptor is kept only for CopyTargetInto; content_ owns it and closes it.
    contentDescriptor_ = descriptor;
    content_ = system_.AdoptDescriptor(descriptor, replacement::TemporaryPath(*state_).c_str());
    return Status();
  }
  // The last resort: no temporary file can live in this folder, but the target may be written.
  if (folderRefused && options.allowInPlace && replacement::TargetExisted(*state_)) {
    inPlace_ = true;
    content_.reset(new MemoryFile(system_, replacement::TargetPath(*state_).c_str()));
    return Status();
  }
  return Fail(status);
}

bool FileReplacement::TargetExisted() const {
  return state_ != nullptr && replacement::TargetExisted(*state_);
}

const std::string& FileReplacement::TargetPath() const {
  // A static empty string keeps the returned reference valid when no replacement is in progress.
  static const std::string none;
  return state_ != nullptr ? replacement::TargetPath(*state_) : none;
}

File& FileReplacement::Content() {
  // This is unchecked: calling it outside a successful Begin and its Commit dereferences a null
  // pointer.
  return *content_;
}

Status FileReplacement::CopyTargetToContent() {
  if (state_ == nullptr || content_ == nullptr || !replacement::TargetExisted(*state_)) {
    return Status(StatusCode::kInvalidArgument, TargetPath());
  }
  Status status = system_.Fault(FileOperation::kCopy, content_->Path());
  if (!status.ok()) return status;
  if (inPlace_) {
    // The in-place resort gathers the content in memory: read the old content into it.
    return Status(StatusCode::kCopyFailed, TargetPath());
  }
  return replacement::CopyTargetInto(*state_, contentDescriptor_);
}

Status FileReplacement::Commit() {
  if (state_ == nullptr || content_ == nullptr || committed_) {
    return Status(StatusCode::kInvalidArgument, TargetPath());
  }
  // The path is copied now because the temporary is closed before the later steps that name it.
  const std::string temporary = content_->Path();
  Status status = content_->Flush();
  // The in-place case has nothing on disk to sync; WriteInPlace receives syncToDisk instead.
  if (status.ok() && options_.syncToDisk && !inPlace_) status = content_->Sync();
  if (!status.ok()) return Fail(status);

  if (inPlace_) {
    // This cast is sound because inPlace_ is set only where content_ was made a MemoryFile.
    const auto* memory = static_cast<const MemoryFile*>(content_.get());
    status = system_.Fault(FileOperation::kWrite, TargetPath().c_str());
    if (status.ok()) {
      status = replacement::WriteInPlace(*state_, memory->Bytes().data(), memory->Bytes().size(),
                                         options_.syncToDisk);
    }
    if (!status.ok()) return Fail(status);
    committed_ = true;
    // The target now holds the content, so Release removes nothing.
    Release();
    return Status();
  }

  // The steps run in order and the first failure skips the rest: attributes, close, the check that
  // the target is not mapped, then the rename fault. Every failure before the move removes the
  // temporary through Fail.
  status = system_.Fault(FileOperation::kAttributes, temporary.c_str());
  if (status.ok()) status = replacement::MatchTarget(*state_);
  if (status.ok()) status = content_->Close();
  if (status.ok()) status = replacement::CheckTargetFree(*state_);
  if (status.ok()) status = system_.Fault(FileOperation::kRename, TargetPath().c_str());
  if (!status.ok()) return Fail(status);
  status = replacement::MoveIntoPlace(*state_);
  if (!status.ok()) return Fail(status);
  // This is set right after the move, so Committed() is true even when the folder flush below
  // fails.
  committed_ = true;
  if (options_.syncToDisk) {
    status = system_.Fault(FileOperation::kSync, replacement::FolderPath(*state_).c_str());
    if (status.ok()) status = replacement::SyncFolder(*state_);
    // After the move only the folder's flush can fail: said as such, whatever the step answered.
    if (!status.ok()) {
      // For example, a kSync fault answering some other code becomes kSyncFailed naming the
      // folder, keeping its system error.
      status = Status(StatusCode::kSyncFailed, replacement::FolderPath(*state_), status.osError());
    }
  }
  Release();
  return status;
}

void FileReplacement::Release() {
  content_.reset();
  // This passes false because after a commit there is no temporary left to remove.
  if (state_ != nullptr) replacement::Release(*state_, false);
  state_.reset();
}

}  // namespace platform

}  // namespace respack
