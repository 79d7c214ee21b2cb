/*
 * Reaches the process's manager through CPackageManager::InstanceOrCreate, which creates one when
 * none exists.
 */
#include "frame/get_instance.h"

#include "manager/package_manager.h"

namespace respack {

CPackageManager* GetInstance() {
  return CPackageManager::InstanceOrCreate();
}

}  // namespace respack
