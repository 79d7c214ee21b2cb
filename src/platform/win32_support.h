// Helpers shared by the Win32 files of the platform layer; nothing outside src/platform includes
// this. Include it after <windows.h>.
#ifndef RESPACK_PLATFORM_WIN32_SUPPORT_H_
#define RESPACK_PLATFORM_WIN32_SUPPORT_H_

namespace respack {

namespace platform {

// True when the path names a reserved device (CON, NUL, COM1, ...) or lies in the device
// namespace; such paths are refused before any open.
bool IsDeviceName(const char* path);
// True when the handle is a file on a disk, not a pipe, a console or another device.
bool IsDiskFile(HANDLE handle);
// The errno value that stands for a Win32 error code (EIO when none is near).
int ErrnoFromSystemError(DWORD code);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_WIN32_SUPPORT_H_
