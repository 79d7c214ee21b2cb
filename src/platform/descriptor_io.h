// The C runtime's file I/O under the platform layer's path form and share rules (platform.h): the
// opens a File or BufferedFile is made from (file.cpp, file_replacement.cpp) and the calls on them.
// Nothing above src/platform includes this: code there opens files through a FileSystem
// (file.h), which turns each failure reported here into a respack::Status once.
//
// These functions report a failure as the C runtime does, with -1, null or false, and the reason
// in errno (on Windows set by the C runtime, or from GetLastError where a Win32 call failed), for
// the caller in this layer to read at once.
#ifndef RESPACK_PLATFORM_DESCRIPTOR_IO_H_
#define RESPACK_PLATFORM_DESCRIPTOR_IO_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace respack {

namespace platform {

// ---------------------------------------------------------------------------------------------
// Standard I/O

// fopen with the library's path form and share rules. Modes are the C runtime's, text mode letter
// 't' included (on POSIX it is accepted and means nothing). A mode that writes ('w', 'a' or '+')
// fails while the file is held for mapped views or held open for writing elsewhere; on POSIX a
// "w" open is refused before the file is truncated. Null on failure.
std::FILE* OpenStdioFile(const char* path, const char* mode);

// Flushes the stream's buffer and then the file's data to the disk (fsync / _commit); false on
// failure.
bool SyncStdioFile(std::FILE* stream);

// ---------------------------------------------------------------------------------------------
// Descriptor I/O (the C runtime's _open family)

// Opens an existing file for reading and writing in binary mode; -1 on failure. Fails while the
// file is held for mapped views or held open for writing elsewhere. Nothing is created.
int OpenDescriptorReadWrite(const char* path);
// Opens an existing regular file for reading in binary mode, sharing it as a stdio reader does
// (OpenStdioFile with "rb"); -1 on failure.
int OpenDescriptorForReading(const char* path);
// Bytes read (0 at the end of the file), or -1 on error.
int32_t ReadDescriptor(int fd, void* buffer, uint32_t length);
// Bytes written, or -1 on error.
int32_t WriteDescriptor(int fd, const void* buffer, uint32_t length);
// The new position, or -1 on error.
int32_t SeekDescriptor(int fd, int32_t offset, SeekOrigin origin);
// The current position, or -1 on error.
int32_t TellDescriptor(int fd);
// Flushes the file's data to the disk.
bool CommitDescriptor(int fd);
// Sets the file's length, cutting or zero-extending it.
bool ResizeDescriptor(int fd, int32_t length);
// Makes the file at least `length` bytes long with disk space allocated for every byte, so that
// later writes within that length cannot fail for want of room. A file already that long is left
// alone. False, with the file's length as it was, when the room cannot be had (a full disk, a
// file-size limit).
bool ReserveDescriptorLength(int fd, int32_t length);
// Closes the descriptor.
bool CloseDescriptor(int fd);
// Copies `length` bytes of `from`, starting at `offset` (its position is left anywhere), to `to`
// at its position, which moves past them: inside the kernel where the system can copy between
// the two (copy_file_range), read and written otherwise. kCopied; kSourceEnded when `from` ends
// before `length` bytes; kFailed with errno otherwise.
enum class RangeCopy { kCopied, kSourceEnded, kFailed };
RangeCopy CopyDescriptorRange(int from, uint32_t offset, int to, uint32_t length);

// ---------------------------------------------------------------------------------------------
// Error text

// The operating system's text for the last error reported to this thread by a call of this header
// or of the C runtime, e.g. "No such file or directory", without a trailing newline or period.
// POSIX: strerror(errno). Windows: FormatMessageA(GetLastError()), or the C runtime's text for
// errno when GetLastError() holds no error.
std::string LastErrorText();

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_DESCRIPTOR_IO_H_
