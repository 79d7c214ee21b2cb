// The shared library's one static object. It creates the resource manager when the library is
// loaded (which mounts the packages the configuration file names) and destroys it when the library
// is unloaded, which closes every package. Programs that link the core library instead create their
// managers themselves.
#include "manager/package_manager.h"

namespace respack {

namespace {

class CManagerHolder {
 public:
  CManagerHolder() {
    try {
      new CPackageManager();
    } catch (...) {
      // The library still loads; the first call that needs the manager tries again.
    }
  }
  virtual ~CManagerHolder() {
    // Only an existing manager is destroyed: making one here would read the configuration and open
    // packages just to close them.
    delete CPackageManager::Instance();
  }
};

CManagerHolder holder;

}  // namespace

}  // namespace respack
