// The rules for entry names: how long a name may be, and the normalized form under which names are
// indexed and looked up.
#ifndef RESPACK_PACKAGE_ENTRY_NAME_H_
#define RESPACK_PACKAGE_ENTRY_NAME_H_

#include <string>

#include "platform/platform.h"

namespace respack {

// Bytes of a buffer that holds any entry name with its terminator.
constexpr int kEntryNameBufferSize = platform::kMaxPath + 1;

// True when `name` can be an entry name: present and at most platform::kMaxPath bytes.
bool IsStorableName(const char* name);

// One byte of a normalized name: 'A'-'Z' become 'a'-'z' and '/' becomes '\'; every other byte,
// those of 128 and above included, stays as it is.
// Only the ASCII letters fold, byte by byte, whatever the code page: a key must not depend on the
// locale or code page the host runs under, or one package would index different names on
// different machines.
inline char NormalizeNameByte(char c) {
  return c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The normalized form of a name or path written into `buffer` (kEntryNameBufferSize bytes); its
// length, or -1 (buffer empty) when `text` is null or longer than platform::kMaxPath, since such a
// name has no key.
int NormalizeEntryName(const char* text, char* buffer);
// The same key as a string; empty when the name has none.
std::string NormalizeEntryName(const char* text);

}  // namespace respack

#endif  // RESPACK_PACKAGE_ENTRY_NAME_H_
