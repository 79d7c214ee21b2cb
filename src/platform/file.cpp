// The file objects of the platform layer, built on its descriptor, stdio, mapping and folder search
// functions, which already carry the share rules of each platform. Nothing here is specific to one
// platform: this is where the file system's fault check meets the operation it guards.
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/descriptor_io.h"
#include "platform/file_replacement.h"
#include "platform/platform.h"

namespace respack {

namespace platform {
namespace {

using respack::StatusCode;

// The largest read the system is taken to fill whole unless the file ends (see DoRead).
constexpr uint32_t kWholeReadLimit = 1u << 30;

// A file opened with the platform's descriptor I/O (the editor's read-write open).
class DescriptorFile : public File {
 public:
  DescriptorFile(FileSystem& system, const char* path, int descriptor)
      : File(system, path), descriptor_(descriptor) {}
  ~DescriptorFile() override {
    if (descriptor_ >= 0) CloseDescriptor(descriptor_);
  }

 protected:
  Status DoRead(void* buffer, uint32_t length, uint32_t* got) override {
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < length) {
      const int32_t count = ReadDescriptor(descriptor_, bytes + done, length - done);
      if (count < 0) return Error(StatusCode::kReadFailed);
      if (count == 0) break;
      const uint32_t asked = length - done;
      done += uint32_t(count);
      // Every file opened here is a regular file, which a read of up to a GiB fills short only
      // where it ends: a read more to be told so would be one system call per file for nothing.
      // A larger read may be cut by the system (Linux hands out at most 2 GiB - 4 KiB at once),
      // so it goes on until a read answers nothing.
      if (uint32_t(count) < asked && asked <= kWholeReadLimit) break;
    }
    *got = done;
    return Status();
  }
  Status DoWrite(const void* buffer, uint32_t length) override {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < length) {
      const int32_t written = WriteDescriptor(descriptor_, bytes + done, length - done);
      if (written <= 0) return Error(StatusCode::kWriteFailed);
      done += uint32_t(written);
    }
    return Status();
  }
  Status DoSeek(uint32_t position) override {
    if (position > uint32_t(INT32_MAX) ||
        SeekDescriptor(descriptor_, int32_t(position), SeekOrigin::kBegin) != int32_t(position)) {
      return Error(StatusCode::kSeekFailed);
    }
    return Status();
  }
  Status DoLength(uint32_t* length) override {
    // A length beyond what a position here can hold is no failure of the system: no error to
    // give then (errno stays 0), as for a stream.
    errno = 0;
    const int32_t end = SeekDescriptor(descriptor_, 0, SeekOrigin::kEnd);
    if (end < 0)
      return errno == 0 ? Status(StatusCode::kSeekFailed, Path()) : Error(StatusCode::kSeekFailed);
    *length = uint32_t(end);
    return Status();
  }
  Status DoResize(uint32_t length) override {
    if (length > uint32_t(INT32_MAX) || !ResizeDescriptor(descriptor_, int32_t(length))) {
      return Error(StatusCode::kResizeFailed);
    }
    return Status();
  }
  Status DoReserve(uint32_t length) override {
    if (length > uint32_t(INT32_MAX) || !ReserveDescriptorLength(descriptor_, int32_t(length))) {
      return Error(StatusCode::kResizeFailed);
    }
    return Status();
  }
  int KernelDescriptor() const override { return descriptor_; }
  // Descriptor writes go straight to the system; there is nothing to flush.
  Status DoFlush() override { return Status(); }
  Status DoSync() override {
    return CommitDescriptor(descriptor_) ? Status() : Error(StatusCode::kSyncFailed);
  }
  Status DoClose() override {
    if (descriptor_ < 0) return Status();
    const bool closed = CloseDescriptor(descriptor_);
    descriptor_ = -1;
    return closed ? Status() : Error(StatusCode::kCloseFailed);
  }

 private:
  int descriptor_;
};

// A file over a stdio stream (the package writer's, and the content of whole-file saves).
class StdioFile : public File {
 public:
  StdioFile(FileSystem& system, const char* path, std::FILE* stream, bool owned)
      : File(system, path), stream_(stream), owned_(owned) {}
  ~StdioFile() override {
    if (stream_ != nullptr && owned_) std::fclose(stream_);
  }

 protected:
  Status DoRead(void* buffer, uint32_t length, uint32_t* got) override {
    *got = uint32_t(std::fread(buffer, 1, length, stream_));
    return *got == length || std::ferror(stream_) == 0 ? Status() : Error(StatusCode::kReadFailed);
  }
  Status DoWrite(const void* buffer, uint32_t length) override {
    return length == 0 || std::fwrite(buffer, length, 1, stream_) == 1
               ? Status()
               : Error(StatusCode::kWriteFailed);
  }
  Status DoSeek(uint32_t position) override {
    return position <= uint32_t(INT32_MAX) && std::fseek(stream_, long(position), SEEK_SET) == 0
               ? Status()
               : Error(StatusCode::kSeekFailed);
  }
  Status DoLength(uint32_t* length) override {
    if (std::fseek(stream_, 0, SEEK_END) != 0) return Error(StatusCode::kSeekFailed);
    const long end = std::ftell(stream_);
    if (end < 0) return Error(StatusCode::kSeekFailed);
    // Beyond what a position here can hold: no system error to give.
    if (end > long(INT32_MAX)) return Status(StatusCode::kSeekFailed, Path());
    *length = uint32_t(end);
    return Status();
  }
  // A stream's length is set only by writing.
  Status DoResize(uint32_t) override { return Status(StatusCode::kResizeFailed, Path()); }
  Status DoReserve(uint32_t) override { return Status(StatusCode::kResizeFailed, Path()); }
  Status DoFlush() override {
    return std::fflush(stream_) == 0 ? Status() : Error(StatusCode::kFlushFailed);
  }
  Status DoSync() override {
    return SyncStdioFile(stream_) ? Status() : Error(StatusCode::kSyncFailed);
  }
  Status DoClose() override {
    if (stream_ == nullptr) return Status();
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (!owned_) return Status();
    return std::fclose(stream) == 0 ? Status() : Error(StatusCode::kCloseFailed);
  }

 private:
  std::FILE* stream_;
  bool owned_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// BufferedFile

BufferedFile::~BufferedFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

Status BufferedFile::Read(void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  if (stream_ == nullptr) return Status(StatusCode::kInvalidArgument, "");
  Status fault = system_->Fault(FileOperation::kRead, nullptr);
  if (!fault.ok()) return fault;
  *got = uint32_t(std::fread(buffer, 1, length, stream_));
  return *got == length || std::ferror(stream_) == 0 ? Status()
                                                     : Status(StatusCode::kReadFailed, "", errno);
}

Status BufferedFile::WriteAndFlush(const void* buffer, uint32_t length) {
  if (stream_ == nullptr) return Status(StatusCode::kInvalidArgument, "");
  Status fault = system_->Fault(FileOperation::kWrite, nullptr);
  if (!fault.ok()) return fault;
  // An empty write writes no block: fwrite counts none, and that is a failure here as well.
  if (std::fwrite(buffer, length, 1, stream_) != 1) {
    return Status(StatusCode::kWriteFailed, "", errno);
  }
  return std::fflush(stream_) == 0 ? Status() : Status(StatusCode::kFlushFailed, "", errno);
}

Status BufferedFile::Seek(int32_t offset, SeekOrigin origin, uint32_t* position) {
  if (stream_ == nullptr) return Status(StatusCode::kInvalidArgument, "");
  Status fault = system_->Fault(FileOperation::kSeek, nullptr);
  if (!fault.ok()) return fault;
  const int whence = origin == SeekOrigin::kBegin     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  if (std::fseek(stream_, long(offset), whence) != 0) {
    return Status(StatusCode::kSeekFailed, "", errno);
  }
  return Position(position);
}

Status BufferedFile::Position(uint32_t* position) {
  if (stream_ == nullptr) return Status(StatusCode::kInvalidArgument, "");
  const long at = std::ftell(stream_);
  if (at < 0) return Status(StatusCode::kSeekFailed, "", errno);
  if (at > long(INT32_MAX)) return Status(StatusCode::kSeekFailed, "");
  *position = uint32_t(at);
  return Status();
}

bool BufferedFile::AtEnd() const {
  return stream_ == nullptr || std::feof(stream_) != 0;
}

Status BufferedFile::Close() {
  if (stream_ == nullptr) return Status();
  std::FILE* stream = stream_;
  stream_ = nullptr;
  system_ = nullptr;
  return std::fclose(stream) == 0 ? Status() : Status(StatusCode::kCloseFailed, "", errno);
}

// ---------------------------------------------------------------------------------------------
// File: the fault check, then the operation.

File::File(FileSystem& system, const char* path) : system_(system), path_(path) {}

const char* File::Path() const {
  return path_.c_str();
}

Status File::Error(respack::StatusCode code) const {
  return Status(code, path_, errno);
}

Status File::Read(void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  Status fault = system_.Fault(FileOperation::kRead, Path());
  return fault.ok() ? DoRead(buffer, length, got) : fault;
}

Status File::ReadExactly(void* buffer, uint32_t length) {
  uint32_t got = 0;
  Status status = Read(buffer, length, &got);
  if (status.ok() && got != length) return Status(StatusCode::kReadFailed, path_);
  return status;
}

Status File::Write(const void* buffer, uint32_t length) {
  Status fault = system_.Fault(FileOperation::kWrite, Path());
  return fault.ok() ? DoWrite(buffer, length) : fault;
}

Status File::CopyFrom(File& source, uint32_t offset, uint32_t length) {
  Status fault = source.system_.Fault(FileOperation::kRead, source.Path());
  if (fault.ok()) fault = system_.Fault(FileOperation::kWrite, Path());
  if (!fault.ok()) return fault;
  const int from = source.KernelDescriptor();
  const int to = KernelDescriptor();
  if (from >= 0 && to >= 0) {
    switch (CopyDescriptorRange(from, offset, to, length)) {
      case RangeCopy::kCopied:
        return Status();
      case RangeCopy::kSourceEnded:
        return Status(StatusCode::kReadFailed, source.path_);
      case RangeCopy::kFailed:
        return Error(StatusCode::kWriteFailed);
    }
  }
  // Files of other kinds are read and written through their own operations.
  constexpr uint32_t kChunk = 1u << 20;
  std::unique_ptr<unsigned char[]> buffer(
      new (std::nothrow) unsigned char[length < kChunk ? (length > 0 ? length : 1) : kChunk]);
  if (!buffer) return Status(StatusCode::kNoMemory, path_);
  Status status = source.DoSeek(offset);
  while (status.ok() && length > 0) {
    const uint32_t want = length < kChunk ? length : kChunk;
    uint32_t got = 0;
    status = source.DoRead(buffer.get(), want, &got);
    if (status.ok() && got != want) status = Status(StatusCode::kReadFailed, source.path_);
    if (status.ok()) status = DoWrite(buffer.get(), want);
    length -= want;
  }
  return status;
}

Status File::SeekTo(uint32_t position) {
  Status fault = system_.Fault(FileOperation::kSeek, Path());
  return fault.ok() ? DoSeek(position) : fault;
}

Status File::Length(uint32_t* length) {
  Status fault = system_.Fault(FileOperation::kSeek, Path());
  return fault.ok() ? DoLength(length) : fault;
}

Status File::Resize(uint32_t length) {
  Status fault = system_.Fault(FileOperation::kResize, Path());
  return fault.ok() ? DoResize(length) : fault;
}

Status File::Reserve(uint32_t length) {
  Status fault = system_.Fault(FileOperation::kResize, Path());
  return fault.ok() ? DoReserve(length) : fault;
}

Status File::Flush() {
  Status fault = system_.Fault(FileOperation::kFlush, Path());
  return fault.ok() ? DoFlush() : fault;
}

Status File::Sync() {
  Status fault = system_.Fault(FileOperation::kSync, Path());
  return fault.ok() ? DoSync() : fault;
}

Status File::Close() {
  // A failed close still lets go of the file, as the system's close does.
  Status fault = system_.Fault(FileOperation::kClose, Path());
  Status closed = DoClose();
  return fault.ok() ? closed : fault;
}

// ---------------------------------------------------------------------------------------------
// FileSystem

Status FileSystem::Fault(FileOperation, const char*) {
  return Status();
}

void FileSystem::DebugOutput(const char* message) {
  platform::DebugOutput(message);
}

namespace {

// What every open into a File does first: `out` emptied, the path checked, and the file system
// asked whether the open fails.
Status StartOpen(FileSystem& system, const char* path, std::unique_ptr<File>* out) {
  out->reset();
  if (path == nullptr) return Status(StatusCode::kInvalidArgument, std::string());
  return system.Fault(FileOperation::kOpen, path);
}

}  // namespace

Status FileSystem::OpenForUpdate(const char* path, std::unique_ptr<File>* out) {
  Status start = StartOpen(*this, path, out);
  if (!start.ok()) return start;
  const int descriptor = OpenDescriptorReadWrite(path);
  if (descriptor < 0) return Status(StatusCode::kCannotOpen, path, errno);
  out->reset(new DescriptorFile(*this, path, descriptor));
  return Status();
}

Status FileSystem::OpenForReading(const char* path, std::unique_ptr<File>* out) {
  Status start = StartOpen(*this, path, out);
  if (!start.ok()) return start;
  // Read through a descriptor, not a stream: files are read whole or in large runs, which a
  // stream's buffer only copies once more, and the system can copy from a descriptor itself.
  const int descriptor = OpenDescriptorForReading(path);
  if (descriptor < 0) return Status(StatusCode::kCannotOpen, path, errno);
  out->reset(new DescriptorFile(*this, path, descriptor));
  return Status();
}

Status FileSystem::SaveWholeFile(const char* path, ContentWriter write, void* context) {
  if (path == nullptr) return Status(StatusCode::kInvalidArgument, std::string());
  FileReplacement replacement(*this);
  FileReplacement::Options options;
  // A save must also work where only the file itself may be written (a folder the caller may not
  // write): in place then, with its room reserved first.
  options.allowInPlace = true;
  Status status = replacement.Begin(path, options);
  if (!status.ok()) return status;
  status = write(replacement.Content(), context);
  if (!status.ok()) return status;  // the replacement is abandoned: the old file stays
  return replacement.Commit();
}

Status FileSystem::OpenBuffered(const char* path, const char* mode, BufferedFile* out) {
  if (path == nullptr || mode == nullptr || out->IsOpen()) {
    return Status(StatusCode::kInvalidArgument, path != nullptr ? path : "");
  }
  Status fault = Fault(FileOperation::kOpen, path);
  if (!fault.ok()) return fault;
  std::FILE* stream = OpenStdioFile(path, mode);
  if (stream == nullptr) return Status(StatusCode::kCannotOpen, path, errno);
  out->system_ = this;
  out->stream_ = stream;
  return Status();
}

Status FileSystem::OpenViewedFile(const char* path, ViewedFile* out) {
  Status fault = Fault(FileOperation::kOpen, path);
  return fault.ok() ? platform::OpenViewedFile(path, out) : fault;
}

Status FileSystem::MapFileView(const ViewedFile& file, uint32_t offset, uint32_t length,
                               FileView* out) {
  Status fault = Fault(FileOperation::kMap, nullptr);
  return fault.ok() ? platform::MapFileView(file, offset, length, out) : fault;
}

Status FileSystem::ReadViewedFile(const ViewedFile& file, uint32_t offset, void* buffer,
                                  uint32_t length) {
  Status fault = Fault(FileOperation::kRead, nullptr);
  return fault.ok() ? platform::ReadViewedFile(file, offset, buffer, length) : fault;
}

bool FileSystem::StartSearch(FolderSearch& search, const char* pattern) {
  if (!Fault(FileOperation::kList, pattern).ok()) {
    search.Close();
    return false;
  }
  return search.Start(pattern);
}

bool FileSystem::NextItem(FolderSearch& search) {
  if (!Fault(FileOperation::kList, nullptr).ok()) {
    search.Close();  // broken off, not exhausted
    return false;
  }
  return search.Next();
}

std::unique_ptr<File> FileSystem::AdoptDescriptor(int descriptor, const char* path) {
  return std::unique_ptr<File>(new DescriptorFile(*this, path, descriptor));
}

bool WriteStandardOutput(const void* bytes, size_t length, bool flush) {
  const bool written = length == 0 || std::fwrite(bytes, length, 1, stdout) == 1;
  return (!flush || std::fflush(stdout) == 0) && written;
}

FileSystem& DefaultFileSystem() {
  static FileSystem system;
  return system;
}

}  // namespace platform

}  // namespace respack
