// Stepping through text by whole characters of the system's multi-byte code page.
#ifndef RESPACK_MANAGER_CHAR_OFFSETS_H_
#define RESPACK_MANAGER_CHAR_OFFSETS_H_

#include <cstdint>

namespace respack {

// The offset of the character before position `offset` of `text`, stepping over a whole
// double-byte character; 0 at offset 0. An offset beyond the terminating zero counts as the
// terminator's; a negative offset, or a null text, gives 0.
int32_t PrevCharOffset(const char* text, int32_t offset);

// The offset of the character after the one at position `offset` of `text`, stepping over a whole
// double-byte character; at the terminating zero the offset stays. An offset beyond the terminator
// counts as the terminator's, a negative one as 0; a null text gives 0.
int32_t NextCharOffset(const char* text, int32_t offset);

}  // namespace respack

#endif  // RESPACK_MANAGER_CHAR_OFFSETS_H_
