#include "manager/module_directory.h"

#include <cstring>

#include "platform/platform.h"

namespace respack {

namespace {

struct ModuleDirectory {
  char text[platform::kMaxPath + 1];
};

}  // namespace

bool GetModuleDirectory(char* buffer) {
  if (platform::GetExecutablePath(buffer, platform::kMaxPath + 1) == 0) {
    buffer[0] = '\0';
    return false;
  }
  char* lastSeparator = std::strrchr(buffer, '\\');
  if (lastSeparator != nullptr) {
    lastSeparator[1] = '\0';
  } else {
    buffer[0] = '\0';
  }
  return true;
}

const char* GetCachedModuleDirectory() {
  // Filled by the first call, once, also when threads call at the same moment, and never written
  // again: what every caller shares is constant.
  static const ModuleDirectory cached = [] {
    ModuleDirectory directory;
    GetModuleDirectory(directory.text);
    return directory;
  }();
  return cached.text;
}

}  // namespace respack
