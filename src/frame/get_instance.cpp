#include <mutex>
#include <new>

#include "frame/get_instance.h"
#include "manager/package_manager.h"

namespace respack {

namespace {

// Held while GetInstance creates a manager, so that threads arriving meanwhile wait for it instead
// of creating their own. Recursive, so that a call made on the creating thread from inside the
// construction does not deadlock.
std::recursive_mutex creationMutex;

}  // namespace

CPackageManager* GetInstance() {
  // The manager publishes itself as soon as its construction begins (code run during construction
  // finds it), so a published manager is handed out only once it is ready.
  CPackageManager* manager = CPackageManager::Instance();
  if (manager != nullptr && manager->IsReady()) return manager;
  std::lock_guard<std::recursive_mutex> creating(creationMutex);
  manager = CPackageManager::Instance();
  // Published but not ready: the manager is being built by the thread that holds this mutex (which
  // is this thread only when GetInstance is called from inside the construction: then it gets the
  // manager as it stands, as code run during construction always has). A manager constructed
  // directly by its owner, outside GetInstance, is ready before any other thread sees it.
  if (manager != nullptr) return manager;
  try {
    // The constructor publishes the manager itself, and clears it again if construction fails.
    return new CPackageManager();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace respack
