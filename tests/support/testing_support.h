// Process services that only the tests need: loading the shared library the way a host does, and
// limiting the size of files the process may write. Linked into test programs, never into the
// library.
#ifndef RESPACK_TESTS_SUPPORT_TESTING_SUPPORT_H_
#define RESPACK_TESTS_SUPPORT_TESTING_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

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
// Creates a local (Unix-domain) socket bound to `path`, which leaves a socket file there; the
// socket itself is closed again. False where the platform makes no socket files (Windows) or the
// path is too long for a socket's address.
bool MakeSocketFile(const char* path);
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

// What RunOnSmallFileSystem managed: kRan, or why this machine cannot make the file system.
enum class SmallFileSystemRun {
  kRan,
  kUnsupported,   // not Linux
  kNoProcess,     // no child process could be made
  kNoNamespaces,  // user and mount namespaces are refused
  kNoMapping,     // the user and group IDs cannot be mapped into the namespace
  kNoMount,       // mounting the tmpfs (or entering it) is refused
};
// Runs `command` (command[0] an absolute path, started without a shell and without a search) with
// exactly `environment` ("NAME=value" words) in a child process whose current folder is a tmpfs of
// `bytes` mounted at the existing folder `mountPoint`. The mount lives in user and mount namespaces
// of the child's own: it needs no privilege and nobody outside the child sees it, and it goes
// when the child ends. kRan once the command started, with its exit code (or -1 when a signal
// ended it) in *exitCode; the command's files in the tmpfs are gone then, so it must copy out
// what the caller needs.
SmallFileSystemRun RunOnSmallFileSystem(const std::string& mountPoint, uint64_t bytes,
                                        const std::vector<std::string>& command,
                                        const std::vector<std::string>& environment, int* exitCode);
// Words for a result other than kRan, for a skipped test's reason: "no user namespaces", ...
const char* DescribeSmallFileSystemRun(SmallFileSystemRun run);

// A path of this platform's own form for `path` as the build system spelled it (under wine a Unix
// path becomes a path on drive Z:).
std::string NativePath(const std::string& path);

// Bytes of address space the process has mapped from files. Linux: the mappings listed in
// /proc/self/maps whose file lies under `folder` (a path as the build system spells it). Windows:
// every region a VirtualQuery walk of the address space finds of type MEM_MAPPED, whatever file it
// maps (`folder` is not used), so callers compare with a figure taken before. -1 where the figures
// cannot be had.
long long MappedFileBytes(const std::string& folder);
// The process's resident memory in bytes (Linux: VmRSS); -1 where the figure cannot be had.
long long ResidentBytes();
// True when the executable of the process says it can use addresses above 2 GiB (a Windows image
// marked large-address-aware); false for any other, and on POSIX.
bool ProcessIsLargeAddressAware();

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_TESTS_SUPPORT_TESTING_SUPPORT_H_
