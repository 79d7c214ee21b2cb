// The library's own module, as the system loaded it.
#ifndef RESPACK_PLATFORM_LIBRARY_MODULE_H_
#define RESPACK_PLATFORM_LIBRARY_MODULE_H_

namespace respack {

namespace platform {

// Asks the system not to tell the module that holds this code about threads starting and ending:
// the library keeps no per-thread state. Windows otherwise enters the DLL for every thread the host
// starts or ends (DisableThreadLibraryCalls); other systems tell a library nothing of its threads,
// so this does nothing there. Only a cost is saved: when the system refuses, nothing else changes.
void DeclineThreadNotifications();

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_LIBRARY_MODULE_H_
