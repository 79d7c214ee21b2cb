#include "platform/library_module.h"

#include "platform/win32_support.h"

namespace respack {

namespace platform {

namespace {

// An address inside this module.
const char kInsideModule = 0;

}  // namespace

void DeclineThreadNotifications() {
  // The module is found by an address inside it, so that this works from a DLL's static
  // initialisers, which run before anything hands the DLL its own handle.
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &kInsideModule, &module)) {
    return;
  }
  ::DisableThreadLibraryCalls(module);
}

}  // namespace platform

}  // namespace respack
