// The host executable's folder.
#ifndef RESPACK_MANAGER_MODULE_DIRECTORY_H_
#define RESPACK_MANAGER_MODULE_DIRECTORY_H_

namespace respack {

// Writes the host executable's folder, with its trailing '\', into `buffer` (platform::kMaxPath + 1
// bytes); an empty string when the path holds no '\'. False, with an empty string, when the
// executable's path cannot be found or does not fit the buffer: its folder is then unknown, which
// is not the same as the current folder.
bool GetModuleDirectory(char* buffer);

// The folder of the process's executable with its trailing '\' (platform::kMaxPath characters at
// most), in a process-wide buffer. The first call fills the buffer; every later call returns the
// same buffer without asking the system again, even when the first call found no '\' and left it
// empty. Safe from any thread: the buffer is filled once and never changed.
const char* GetCachedModuleDirectory();

}  // namespace respack

#endif  // RESPACK_MANAGER_MODULE_DIRECTORY_H_
