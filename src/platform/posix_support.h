// Helpers shared by the POSIX files of the platform layer; nothing outside src/platform includes
// this.
#ifndef RESPACK_PLATFORM_POSIX_SUPPORT_H_
#define RESPACK_PLATFORM_POSIX_SUPPORT_H_

#include <string>

namespace respack {

namespace platform {

// The path as the operating system wants it: every '\' turned into '/'.
std::string SystemPath(const char* path);
// Opens `path` only when it names a regular file (links followed), never blocking on a FIFO or
// opening a device; -1 with errno EISDIR for a folder, ENODEV for any other kind of item.
int OpenRegularFile(const std::string& path, int flags);
// Takes the flock() lock `operation` without waiting, retrying after a signal.
bool TryLock(int fd, int operation);
// Copies what is left of `in` from its position into `out` at its position, the system sharing
// blocks or copying inside the kernel where it can; false with errno set on failure.
bool CopyDescriptorContent(int in, int out);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_POSIX_SUPPORT_H_
