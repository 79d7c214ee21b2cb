#include "platform/library_module.h"

namespace respack {

namespace platform {

// A shared object is told of nothing but its load and unload (its static constructors and
// destructors).
void DeclineThreadNotifications() {}

}  // namespace platform

}  // namespace respack
