// Process services that only the tests need: loading the shared library the way a host does, and
// limiting the size of files the process may write. Linked into test programs, never into the
// library.
#ifndef RESPACK_TESTS_SUPPORT_TESTING_SUPPORT_H_
#define RESPACK_TESTS_SUPPORT_TESTING_SUPPORT_H_

#include <string>

namespace respack {

namespace platform {

// dlopen / LoadLibraryA. Null on failure; `error` (when given) then says why.
void* LoadSharedLibrary(const char* path, std::string* error = nullptr);
// dlsym / GetProcAddress.
void* FindSharedLibrarySymbol(void* library, const char* name);
// dlclose / FreeLibrary.
bool UnloadSharedLibrary(void* library);

// Makes writes that would grow a file past `bytes` fail (with an error, not a signal) for the rest
// of the process. False where the platform cannot do that.
bool LimitFileSize(unsigned long bytes);
// Lifts the limit again.
void RemoveFileSizeLimit();

// Creates a FIFO (named pipe) at `path`. False where the platform has none (Windows).
bool MakeFifo(const char* path);
// Opens the FIFO at `path` at both ends for a moment, which lets an open of it that waits for a
// partner finish (and then see the end of the data). For tests that must not hang when an open
// blocks.
void ReleaseFifoWaiters(const char* path);

// True when the process runs with the privileges that pass over permission checks (root on POSIX).
// Tests of refusals that rest on permissions cannot be shown then.
bool RunsPrivileged();
// The owner and group of a file (not following a link); false where the platform has none (Windows)
// or the file cannot be looked at.
bool GetFileOwner(const char* path, unsigned long* owner, unsigned long* group);
// Gives a file another owner and group (POSIX, privileged only); false when that fails.
bool SetFileOwner(const char* path, unsigned long owner, unsigned long group);

// Change a file as a program outside the library does, with a descriptor of its own and without
// the library's share rules (which bind only the library's own opens). False where that fails; on
// Windows it does for a file the library has mapped, whose share mode lets others only read it.
// ChangeFileLength cuts or zero-extends the file; OverwriteFileBytes writes `bytes` at `offset`.
bool ChangeFileLength(const char* path, unsigned long length);
bool OverwriteFileBytes(const char* path, unsigned long offset, const std::string& bytes);

// Maps the file at `path` itself, not through the platform layer, cuts it to 0 bytes and reads
// its first byte: a fault (SIGBUS) at an address no view of the library covers. Returns only if
// something handled the fault; false where the platform has no such fault (Windows).
bool FaultOutsideLibraryViews(const char* path);

// A path of this platform's own form for `path` as the build system spelled it (under wine a Unix
// path becomes a path on drive Z:).
std::string NativePath(const std::string& path);

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_TESTS_SUPPORT_TESTING_SUPPORT_H_
