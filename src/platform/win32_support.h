// The Win32 headers as the platform layer takes them, and helpers shared by its Win32 files;
// nothing outside src/platform includes this.
#ifndef RESPACK_PLATFORM_WIN32_SUPPORT_H_
#define RESPACK_PLATFORM_WIN32_SUPPORT_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace respack {

namespace platform {

// True when the path names a reserved device (CON, NUL, COM1, ...) or lies in the device
// namespace; such paths are refused before any open.
bool IsDeviceName(const char* path);
// True when the handle is a file on a disk, not a pipe, a console or another device.
bool IsDiskFile(HANDLE handle);
// The errno value that stands for a Win32 error code (EIO when none is near).
int ErrnoFromSystemError(DWORD code);
// ErrnoFromSystemError of the calling thread's last Win32 error (GetLastError).
int LastErrno();

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_WIN32_SUPPORT_H_
