// Debugger output and its hook, the same on every platform: a message goes to the hook while one
// is set, and to the platform's channel otherwise.
#include "platform/debug_channel.h"
#include "platform/platform.h"

namespace respack {

namespace platform {

namespace {
DebugOutputHook debugHook = nullptr;
void* debugHookContext = nullptr;
}  // namespace

void DebugOutput(const char* message) {
  if (debugHook != nullptr) {
    debugHook(message, debugHookContext);
    return;
  }
  WriteDebugChannel(message);
}

void SetDebugOutputHook(DebugOutputHook hook, void* context) {
  debugHook = hook;
  debugHookContext = context;
}

}  // namespace platform

}  // namespace respack
