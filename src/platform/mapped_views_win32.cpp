// Win32 implementation of the mapped views (mapped_views.h): a file held open with read sharing
// only and one unnamed mapping object for the whole of it, from which views of parts are mapped on
// demand. The mapping object takes no address space; only views do.
#include "platform/win32_support.h"

#include <cerrno>
#include <cstdint>

#include "platform/mapped_views.h"

namespace respack {

namespace platform {

namespace {

HANDLE AsHandle(intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

intptr_t FromHandle(HANDLE handle) {
  return reinterpret_cast<intptr_t>(handle);
}

}  // namespace

respack::Status OpenViewedFile(const char* path, ViewedFile* out) {
  using respack::Status;
  using respack::StatusCode;
  *out = ViewedFile();
  if (path == nullptr) return Status(StatusCode::kInvalidArgument, "");
  if (IsDeviceName(path)) return Status(StatusCode::kCannotOpen, path, ENODEV);
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Status(StatusCode::kCannotOpen, path, LastErrno());
  }
  // Each failure below closes what was opened; the status keeps the error the failing call left.
  auto fail = [file, path](StatusCode code, int error) {
    ::CloseHandle(file);
    return Status(code, path, error);
  };
  if (!IsDiskFile(file)) return fail(StatusCode::kCannotOpen, ENODEV);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) {
    return fail(StatusCode::kCannotOpen, LastErrno());
  }
  if (info.nFileSizeHigh != 0) return fail(StatusCode::kTooLarge, 0);
  if (info.nFileSizeLow == 0) return fail(StatusCode::kEmptyFile, 0);
  // No name: a named mapping would be handed to every later opener of a file of the same name.
  // Its size is the file's: views are mapped inside it, and while it exists nobody can cut the file
  // below it.
  HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    return fail(StatusCode::kCannotOpen, LastErrno());
  }
  out->file = FromHandle(file);
  out->mapping = FromHandle(mapping);
  out->size = uint32_t(info.nFileSizeLow);
  out->identity.volume = info.dwVolumeSerialNumber;
  out->identity.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return Status();
}

void CloseViewedFile(ViewedFile* file) {
  if (file->mapping != 0) ::CloseHandle(AsHandle(file->mapping));
  if (file->file != -1) ::CloseHandle(AsHandle(file->file));
  *file = ViewedFile();
}

uint32_t ViewAlignment() {
  static const uint32_t alignment = [] {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwAllocationGranularity != 0 ? uint32_t(info.dwAllocationGranularity)
                                             : uint32_t(65536);
  }();
  return alignment;
}

respack::Status MapFileView(const ViewedFile& file, uint32_t offset, uint32_t length,
                            FileView* out) {
  using respack::Status;
  using respack::StatusCode;
  *out = FileView();
  if (file.mapping == 0 || length == 0 || offset % ViewAlignment() != 0 || offset > file.size ||
      length > file.size - offset) {
    return Status(StatusCode::kInvalidArgument, "");
  }
  const void* view =
      ::MapViewOfFile(AsHandle(file.mapping), FILE_MAP_READ, 0, DWORD(offset), SIZE_T(length));
  if (view == nullptr) {
    return Status(StatusCode::kCannotOpen, "", LastErrno());
  }
  out->data = static_cast<const unsigned char*>(view);
  out->offset = offset;
  out->length = length;
  return Status();
}

void UnmapFileView(FileView* view) {
  if (view->data != nullptr) ::UnmapViewOfFile(view->data);
  *view = FileView();
}

uint32_t ViewBytesIntact(const FileView& view) {
  // No other program can write or cut a file while it is held here (see mapped_views.h).
  return view.length;
}

respack::Status ReadViewedFileOnce(const ViewedFile& file, uint32_t offset, void* buffer,
                                   uint32_t length, uint32_t* got) {
  // The position goes with the read: the handle's own position is neither used nor relied on, so
  // threads reading the same file at once do not disturb each other.
  OVERLAPPED at = {};
  at.Offset = DWORD(offset);
  DWORD read = 0;
  const bool done = ::ReadFile(AsHandle(file.file), buffer, DWORD(length), &read, &at) != 0;
  *got = done ? uint32_t(read) : 0;
  if (done) return respack::Status();
  const DWORD error = ::GetLastError();
  // Reading from the end on is no failure of the system: the caller sees the 0.
  if (error == ERROR_HANDLE_EOF) return respack::Status();
  return respack::Status(respack::StatusCode::kReadFailed, "", ErrnoFromSystemError(error));
}

}  // namespace platform

}  // namespace respack
