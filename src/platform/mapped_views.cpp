// The mapped views' operations that are the same on every system, made of the platform's own
// (mapped_views_posix.cpp, mapped_views_win32.cpp).
#include "platform/mapped_views.h"

namespace respack {

namespace platform {

respack::Status ReadViewedFile(const ViewedFile& file, uint32_t offset, void* buffer,
                               uint32_t length) {
  unsigned char* into = static_cast<unsigned char*>(buffer);
  while (length != 0) {
    uint32_t got = 0;
    respack::Status status = ReadViewedFileOnce(file, offset, into, length, &got);
    if (!status) return status;
    // 0: the file ends before the bytes do (cut short since it was opened).
    if (got == 0) return respack::Status(respack::StatusCode::kReadFailed, "");
    into += got;
    offset += got;
    length -= got;
  }
  return respack::Status();
}

respack::Status MapFileReadOnly(const char* path, MappedFile* out) {
  *out = MappedFile();
  respack::Status status = OpenViewedFile(path, &out->file);
  if (!status) return status;
  status = MapFileView(out->file, 0, out->file.size, &out->view);
  if (!status) {
    CloseViewedFile(&out->file);
    return status.WithSubject(path);
  }
  out->data = out->view.data;
  out->size = out->file.size;
  return status;
}

void UnmapFile(MappedFile* file) {
  UnmapFileView(&file->view);
  CloseViewedFile(&file->file);
  *file = MappedFile();
}

}  // namespace platform

}  // namespace respack
