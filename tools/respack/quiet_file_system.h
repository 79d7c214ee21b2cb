// The file system a command's edit session works through.
#ifndef RESPACK_TOOLS_RESPACK_QUIET_FILE_SYSTEM_H_
#define RESPACK_TOOLS_RESPACK_QUIET_FILE_SYSTEM_H_

#include "platform/file.h"
#include "util/status.h"

namespace respack::tool {

// Lets every operation go ahead or fail as `inner` decides (the command's file system: the
// process's, or a test's), and drops the library's debugger messages: the editor names its
// failures there for programs that have nothing else, while the tool reports each failure from the
// status it is answered, so those messages would only say it twice.
class CQuietFileSystem : public platform::FileSystem {
 public:
  // `inner` must outlive the object.
  explicit CQuietFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  respack::Status Fault(platform::FileOperation operation, const char* path) override {
    return inner_.Fault(operation, path);
  }
  void DebugOutput(const char*) override {}

 private:
  platform::FileSystem& inner_;
};

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_QUIET_FILE_SYSTEM_H_
