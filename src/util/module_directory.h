// The host executable's folder, computed once per process.
#ifndef RESPACK_UTIL_MODULE_DIRECTORY_H_
#define RESPACK_UTIL_MODULE_DIRECTORY_H_

// The folder of the process's executable with its trailing '\' (platform::kMaxPath characters at
// most), in a process-wide buffer. The first call fills the buffer; every later call returns the
// same buffer without asking the system again, even when the first call found no '\' and left it
// empty.
const char* GetCachedModuleDirectory();

#endif  // RESPACK_UTIL_MODULE_DIRECTORY_H_
