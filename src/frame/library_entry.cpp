// The shared library's start and stop. Its one static object starts the library when the library
// is loaded: it asks the system not to report threads to the library (it keeps no per-thread state)
// and creates the resource manager, which mounts the packages the configuration file names. When
// the library is unloaded the object destroys the manager, which closes every package. Programs
// that link the core library instead create their managers themselves.
#include "frame/get_instance.h"
#include "manager/package_manager.h"
#include "platform/library_module.h"

namespace respack {

namespace {

class CLibraryEntry {
 public:
  CLibraryEntry() {
    platform::DeclineThreadNotifications();
    // Null when the manager cannot be made; the library still loads, and the first call that needs
    // the manager tries again.
    GetInstance();
  }
  virtual ~CLibraryEntry() {
    // Only an existing manager is destroyed: making one here would read the configuration and open
    // packages just to close them.
    delete CPackageManager::Instance();
  }
};

CLibraryEntry entry;

}  // namespace

}  // namespace respack
