/*
 * Caches the executable's folder in a static buffer, filled on the first call by cutting the path
 * after its last backslash.
 */
#include "util/module_directory.h"

#include <cstring>

#include "platform/platform.h"

namespace {

char moduleDirectory[platform::kMaxPath + 1];
bool moduleDirectoryFilled = false;

}  // namespace

const char* GetCachedModuleDirectory() {
  if (moduleDirectoryFilled) return moduleDirectory;
  platform::GetExecutablePath(moduleDirectory, sizeof moduleDirectory);
  char* lastSeparator = std::strrchr(moduleDirectory, '\\');
  if (lastSeparator != nullptr) {
    // Keeps the separator, ending the string just after it.
    lastSeparator[1] = '\0';
  } else {
    moduleDirectory[0] = '\0';
  }
  moduleDirectoryFilled = true;
  return moduleDirectory;
}
