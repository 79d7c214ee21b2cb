// Stepping through multibyte text in the locale's encoding (POSIX); Windows steps with CharNextA
// and CharPrevA in platform_win32.cpp.
#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"

namespace respack {

namespace platform {

const char* NextChar(const char* current) {
  if (*current == '\0') return current;
  // A state of its own for each character: nothing is shared with other threads or calls.
  std::mbstate_t state = {};
  const size_t length = std::mbrlen(current, MB_CUR_MAX, &state);
  // 0 cannot happen here (not at the zero); an invalid or cut-off sequence steps one byte.
  return current + (length == size_t(-1) || length == size_t(-2) || length == 0 ? 1 : length);
}

// Steps from the start, since an encoding's bytes cannot in general be read backwards.
const char* PreviousChar(const char* start, const char* current) {
  if (current <= start) return start;
  const char* previous = start;
  for (const char* p = start; p < current;) {
    previous = p;
    const char* next = NextChar(p);
    if (next == p) break;
    p = next;
  }
  return previous;
}

}  // namespace platform

}  // namespace respack
