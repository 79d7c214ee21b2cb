/*
 * Turns names into lookup keys by normalizing each byte into the caller's buffer, refusing null or
 * over-long names; the string form is built on the buffer form.
 */
#include "package/entry_name.h"

#include <cstddef>
#include <cstring>

namespace respack {

bool IsStorableName(const char* name) {
  return name != nullptr && std::strlen(name) <= size_t(platform::kMaxPath);
}

int NormalizeEntryName(const char* text, char* buffer) {
  buffer[0] = '\0';
  if (text == nullptr) return -1;
  int length = 0;
  for (; text[length] != '\0'; ++length) {
    // Checked before writing, so a name of exactly kMaxPath bytes passes and at most kMaxPath
    // bytes plus the terminator reach the buffer.
    if (length == platform::kMaxPath) {
      buffer[0] = '\0';
      return -1;
    }
    buffer[length] = NormalizeNameByte(text[length]);
  }
  buffer[length] = '\0';
  return length;
}

std::string NormalizeEntryName(const char* text) {
  char buffer[kEntryNameBufferSize];
  const int length = NormalizeEntryName(text, buffer);
  return length < 0 ? std::string() : std::string(buffer, size_t(length));
}

}  // namespace respack
