// Stepping through text by whole characters of the system's multi-byte code page, by offset.
#ifndef RESPACK_UTIL_CHAR_OFFSETS_H_
#define RESPACK_UTIL_CHAR_OFFSETS_H_

#include <cstdint>

namespace respack {

// How the code page steps from one character to the next and back: the platform layer's
// platform::PreviousChar and platform::NextChar, which callers pass in (these helpers sit below
// the platform layer and call nothing of it).
struct CharSteps {
  // The start of the character before `current`, never before `start`.
  const char* (*previous)(const char* start, const char* current);
  // The start of the character after the one at `current`; `current` itself at the terminator.
  const char* (*next)(const char* current);
};

// The offset of the character before position `offset` of `text`, stepping over a whole
// multi-byte character; 0 at offset 0. An offset beyond the terminating zero counts as the
// terminator's; a negative offset, or a null text, gives 0.
int32_t PrevCharOffset(const CharSteps& steps, const char* text, int32_t offset);

// The offset of the character after the one at position `offset` of `text`, stepping over a whole
// multi-byte character; at the terminating zero the offset stays. An offset beyond the terminator
// counts as the terminator's, a negative one as 0; a null text gives 0.
int32_t NextCharOffset(const CharSteps& steps, const char* text, int32_t offset);

}  // namespace respack

#endif  // RESPACK_UTIL_CHAR_OFFSETS_H_
