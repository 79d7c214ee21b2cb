/*
 * Implements the POSIX side of the test platform layer: loading shared libraries through dlopen,
 * resizing, patching and re-owning files, capping file sizes through RLIMIT_FSIZE, and measuring
 * the process's memory through /proc. LimitFileSize saves the original limit in file-scope state
 * on its first call, and RemoveFileSizeLimit restores that saved value; RemoveFileSizeLimit does
 * nothing before any limit was set. RunOnSmallFileSystem forks a child that enters new user and
 * mount namespaces, mounts a size-limited tmpfs and executes a command there. The child reports
 * any setup failure to the parent over a close-on-exec pipe. The large-address check always
 * answers false here.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/testing_support.h"

namespace respack {

namespace platform {

void* LoadSharedLibrary(const char* path, std::string* error) {
  // RTLD_NOW resolves every undefined symbol at load, so a library with an unresolvable symbol
  // fails here rather than on its first call; RTLD_LOCAL keeps its symbols from resolving
  // references in libraries loaded later.
  void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // dlerror's text is copied at once, since a later dl call may replace it.
  if (library == nullptr && error != nullptr) *error = ::dlerror();
  return library;
}

void* FindSharedLibrarySymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

bool UnloadSharedLibrary(void* library) {
  return ::dlclose(library) == 0;
}

namespace {
// Holds the limits in force before the first LimitFileSize call; later calls reuse it, so
// RemoveFileSizeLimit goes back to the original limit and not to an intermediate one.
rlimit savedLimit;
bool limitSaved = false;
}  // namespace

bool LimitFileSize(unsigned long bytes) {
  // Without this a write past the limit kills the process instead of failing.
  ::signal(SIGXFSZ, SIG_IGN);
  if (!limitSaved && ::getrlimit(RLIMIT_FSIZE, &savedLimit) == 0) limitSaved = true;
  // Only the soft limit changes. The hard limit is copied from the saved value, so a request above
  // it makes setrlimit fail and the function return false.
  rlimit limit = savedLimit;
  limit.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void RemoveFileSizeLimit() {
  if (limitSaved) ::setrlimit(RLIMIT_FSIZE, &savedLimit);
}

bool MakeFifo(const char* path) {
  return ::mkfifo(path, 0666) == 0;
}

bool MakeSocketFile(const char* path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // A path of sizeof(sun_path) bytes or more would leave no room for the terminating zero, so it
  // is refused before strcpy.
  if (std::strlen(path) >= sizeof(address.sun_path)) return false;
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // Binding creates the socket file on disk, and the file stays after the descriptor is closed,
  // which is all the caller needs.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

void ReleaseFifoWaiters(const char* path) {
  // Opening for reading and writing at once never waits on Linux, and counts as both partners.
  const int fd = ::open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) return;
  // Keeps both ends open long enough for openers blocked on the FIFO to wake and finish opening
  // before it again has no partner.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(fd);
}

bool RunsPrivileged() {
  return ::geteuid() == 0;
}

bool GetFileOwner(const char* path, unsigned long* owner, unsigned long* group) {
  struct stat info;
  // lstat reports a symbolic link's own owner, not its target's.
  if (::lstat(path, &info) != 0) return false;
  *owner = info.st_uid;
  *group = info.st_gid;
  return true;
}

bool SetFileOwner(const char* path, unsigned long owner, unsigned long group) {
  return ::chown(path, uid_t(owner), gid_t(group)) == 0;
}

bool ChangeFileLength(const char* path, unsigned long length) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  // ftruncate either cuts the file or extends it with zero bytes; a failed close also counts as
  // failure.
  const bool changed = ::ftruncate(fd, off_t(length)) == 0;
  return ::close(fd) == 0 && changed;
}

bool OverwriteFileBytes(const char* path, unsigned long offset, const std::string& bytes) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  // pwrite writes at the given offset without truncating, so bytes outside the range keep their
  // values, and an offset past the end extends the file. A short write counts as failure.
  const bool written =
      ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  return ::close(fd) == 0 && written;
}

bool FaultOutsideLibraryViews(const char* path) {
  const int fd = ::open(path, O_RDWR);
  if (fd < 0) return false;
  void* view = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
  // Truncating to zero after mapping leaves the mapped page wholly beyond the end of the file, so
  // touching it raises SIGBUS instead of reading data.
  if (view == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  // volatile keeps the compiler from dropping the otherwise unused read.
  const volatile unsigned char* first = static_cast<const unsigned char*>(view);
  const unsigned char value = *first;  // faults here
  (void)value;
  ::munmap(view, 1);
  ::close(fd);
  return true;
}

#if defined(__linux__)
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  return ::close(fd) == 0 && written;
}

}  // namespace
#endif

SmallFileSystemRun RunOnSmallFileSystem(const std::string& mountPoint, uint64_t bytes,
                                        const std::vector<std::string>& command,
                                        const std::vector<std::string>& environment,
                                        int* exitCode) {
#if defined(__linux__)
  // Everything the child needs is made before the fork, which then only makes system calls.
  const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1\n";
  // For a caller with uid 1000 the map reads "0 1000 1": uid 0 inside the namespace is the caller
  // outside, and no other id is mapped. The group map works the same way.
  const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1\n";
  // tmpfs takes its limit in bytes: bytes 65536 gives "size=65536".
  const std::string options = "size=" + std::to_string(bytes);
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  // argv and envp point into the copies words and variables, which must stay alive until execve;
  // they are locals of this frame, which the child inherits.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);

  // The child reports a step that failed as one byte on this pipe; a successful exec closes it
  // (close-on-exec) with nothing written, so the command's own exit code means only itself.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return SmallFileSystemRun::kNoProcess;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return SmallFileSystemRun::kNoProcess;
  }
  if (child == 0) {
    ::close(report[0]);
    auto fail = [&report](SmallFileSystemRun why) {
      const unsigned char code = static_cast<unsigned char>(why);
      (void)!::write(report[1], &code, 1);
      ::_exit(127);
    };
    // Only the forked child unshares, so the namespaces and the mount never reach the calling
    // process. Unsharing a user namespace needs a single-threaded process, which the child is.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail(SmallFileSystemRun::kNoNamespaces);
    // setgroups must be denied before an unprivileged process may write gid_map, so the order of
    // these three writes matters.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", uidMap) ||
        !WriteProcFile("/proc/self/gid_map", gidMap)) {
      fail(SmallFileSystemRun::kNoMapping);
    }
    // Nothing mounted here reaches the parent's namespace.
    ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0 ||
        ::chdir(mountPoint.c_str()) != 0) {
      fail(SmallFileSystemRun::kNoMount);
    }
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed.
    fail(SmallFileSystemRun::kNoProcess);
  }
  ::close(report[1]);
  unsigned char code = 0;
  ssize_t got;
  // read returns 0 at end of file once a successful exec has closed the child's write end, and 1
  // when a step failed; EINTR only repeats the read.
  while ((got = ::read(report[0], &code, 1)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A reported failure wins over the child's exit status, which is then 127 from fail; exitCode is
  // left untouched in that case.
  if (got == 1) return static_cast<SmallFileSystemRun>(code);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A command killed by a signal gives exitCode -1.
  return SmallFileSystemRun::kRan;
#else
  (void)mountPoint;
  (void)bytes;
  (void)command;
  (void)environment;
  (void)exitCode;
  return SmallFileSystemRun::kUnsupported;
#endif
}

std::string NativePath(const std::string& path) {
  return path;
}

long long MappedFileBytes(const std::string& folder) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return -1;
  long long total = 0;
  char line[4096 + 256];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long begin = 0, end = 0;
    int pathAt = 0;
    // begin-end perms offset dev inode path
    if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &begin, &end, &pathAt) < 2 ||
        pathAt == 0) {
      // Lines whose scan never reaches the path field leave pathAt at 0 and are skipped.
      continue;
    }
    const char* path = line + pathAt;
    // The path is matched as a prefix of folder: a mapping from 0x7f0000001000 to 0x7f0000003000
    // below it adds 8192 bytes.
    if (std::strncmp(path, folder.c_str(), folder.size()) == 0) total += (long long)(end - begin);
  }
  std::fclose(maps);
  return total;
}

long long ResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  long long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // For "VmRSS:     1200 kB" the scan gives 1200, which is returned as 1228800 bytes; the space
    // in the format matches any run of blanks or tabs.
    if (std::sscanf(line, "VmRSS: %lld kB", &kib) == 1) break;
  }
  std::fclose(status);
  // -1 when the file has no VmRSS line.
  return kib < 0 ? -1 : kib * 1024;
}

bool ProcessIsLargeAddressAware() {
  return false;
}

}  // namespace platform

}  // namespace respack
