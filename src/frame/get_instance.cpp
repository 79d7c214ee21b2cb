#include <new>

#include "frame/get_instance.h"
#include "manager/package_manager.h"

CPackageManager* GetInstance() {
  if (CPackageManager* manager = CPackageManager::Instance()) return manager;
  try {
    // The constructor publishes the manager itself, and clears it again if construction fails.
    return new CPackageManager();
  } catch (...) {
    return nullptr;
  }
}
