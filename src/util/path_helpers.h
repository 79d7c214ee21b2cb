// Helpers over 8-bit path strings: the extension and the file-name part of a path, as a pointer, as
// an offset, or copied into a caller's buffer. Both '/' and '\' separate components; '.' starts the
// extension.
#ifndef RESPACK_UTIL_PATH_HELPERS_H_
#define RESPACK_UTIL_PATH_HELPERS_H_

#include <cstdint>

namespace respack {

// The character after the last '.' of `path`, or its terminating zero when it has none. Separators
// are not considered: a dot in a folder name counts when the file name has none. Null for null.
const char* GetFileExtension(const char* path);

// The character after the last '/' or '\' of `path`, or `path` itself when it has none (an empty
// path gives itself). Null for null.
const char* GetFileNamePart(const char* path);

// The offset of GetFileNamePart's character from the start of `path`: one more than the index of
// the last separator, 0 when there is none (or `path` is null).
int32_t GetFileNameOffset(const char* path);

// Copies the bytes from `begin` up to `end` to `destination` and terminates them; returns how many
// were copied. An end before the begin, or a null `begin` or `end`, gives an empty string and 0;
// a null `destination` is left alone (0). The destination must hold end - begin + 1 bytes: the
// library itself copies with CopyRangeBounded.
int32_t CopyRange(char* destination, const char* begin, const char* end);
// CopyFileExtension and CopyFileNamePart copy the extension or the file-name part of `path` (to
// its end) with CopyRange; a null path gives an empty string and 0.
int32_t CopyFileExtension(char* destination, const char* path);
int32_t CopyFileNamePart(char* destination, const char* path);

// The same copies into a destination of `destinationSize` bytes, never writing past it. When the
// range and its terminator do not fit, nothing is copied: the destination holds an empty string and
// the result is -1, so that a cut-off name is never taken for the whole one. A null destination or
// a size of 0 or less is left alone and also gives -1.
int32_t CopyRangeBounded(char* destination, int32_t destinationSize, const char* begin,
                         const char* end);
int32_t CopyFileExtensionBounded(char* destination, int32_t destinationSize, const char* path);
int32_t CopyFileNamePartBounded(char* destination, int32_t destinationSize, const char* path);

}  // namespace respack

#endif  // RESPACK_UTIL_PATH_HELPERS_H_
