#include "manager/module_directory.h"

#include <cstring>

#include "platform/platform.h"

namespace respack {

namespace {

char moduleDirectory[platform::kMaxPath + 1];
bool moduleDirectoryFilled = false;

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
  if (!moduleDirectoryFilled) {
    GetModuleDirectory(moduleDirectory);
    moduleDirectoryFilled = true;
  }
  return moduleDirectory;
}

}  // namespace respack
