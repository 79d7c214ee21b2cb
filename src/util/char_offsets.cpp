#include "util/char_offsets.h"

namespace respack {

namespace {

// `offset` moved into the text: at least 0, at most the position of the terminating zero. Only
// the bytes up to the offset are looked at.
int32_t ClampToText(const char* text, int32_t offset) {
  if (offset <= 0) return 0;
  int32_t i = 0;
  while (i < offset && text[i] != '\0') ++i;
  return i;
}

}  // namespace

int32_t PrevCharOffset(const CharSteps& steps, const char* text, int32_t offset) {
  if (text == nullptr) return 0;
  const char* current = text + ClampToText(text, offset);
  return int32_t(steps.previous(text, current) - text);
}

int32_t NextCharOffset(const CharSteps& steps, const char* text, int32_t offset) {
  if (text == nullptr) return 0;
  const char* current = text + ClampToText(text, offset);
  return int32_t(steps.next(current) - text);
}

}  // namespace respack
