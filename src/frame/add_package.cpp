/*
 * Mounts the package at `path` through the process's manager, creating the manager if needed; 1
 * when mounted.
 */
#include "frame/get_instance.h"
#include "manager/package_manager.h"
#include "respack/respack.h"

extern "C" unsigned char RESPACK_CALL AddPackage(const char* path) {
  if (path == nullptr) return 0;
  try {
    respack::CPackageManager* manager = respack::GetInstance();
    return manager != nullptr && manager->MountPackage(path) ? 1 : 0;
  } catch (...) {
    // An exception from creating the manager or mounting also gives 0.
    return 0;
  }
}
