/*
 * Finds a path's extension or file-name part by scanning for its last '.' or last separator, then
 * hands the span up to the path's end to one of two copiers. CopyRange relies on the caller's
 * buffer being large enough; CopyRangeBounded checks the span plus its terminator against a size
 * and refuses rather than cuts. Both measure spans through RangeLength, which turns a null or
 * reversed range into length 0.
 */
#include "util/path_helpers.h"

#include <cstddef>
#include <cstring>

namespace respack {

namespace {

// The number of bytes from `begin` up to `end`; 0 when either is null or the end lies before the
// begin.
ptrdiff_t RangeLength(const char* begin, const char* end) {
  if (begin == nullptr || end == nullptr || end < begin) return 0;
  return end - begin;
}

const char* EndOf(const char* path) {
  return path + std::strlen(path);
}

}  // namespace

const char* GetFileExtension(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = std::strrchr(path, '.');
  // Example: "x.tar.gz" gives "gz"; "readme" gives a pointer to its terminator, an empty
  // extension.
  return dot != nullptr ? dot + 1 : EndOf(path);
}

const char* GetFileNamePart(const char* path) {
  if (path == nullptr) return nullptr;
  return path + GetFileNameOffset(path);
}

int32_t GetFileNameOffset(const char* path) {
  if (path == nullptr) return 0;
  // Scans back from the end so the last separator wins: "a/b\c.txt" stops at the '\' at index 3
  // and gives 4.
  for (size_t i = std::strlen(path); i > 0; --i) {
    if (path[i - 1] == '/' || path[i - 1] == '\\') return int32_t(i);
  }
  return 0;
}

int32_t CopyRange(char* destination, const char* begin, const char* end) {
  if (destination == nullptr) return 0;
  const ptrdiff_t length = RangeLength(begin, end);
  if (length > 0) std::memcpy(destination, begin, size_t(length));
  // Written even for length 0, so a null or reversed range still leaves an empty string.
  destination[length] = '\0';
  return int32_t(length);
}

int32_t CopyFileExtension(char* destination, const char* path) {
  // A null path becomes a null range, which CopyRange turns into an empty string without calling
  // strlen on the null path.
  if (path == nullptr) return CopyRange(destination, nullptr, nullptr);
  return CopyRange(destination, GetFileExtension(path), EndOf(path));
}

int32_t CopyFileNamePart(char* destination, const char* path) {
  if (path == nullptr) return CopyRange(destination, nullptr, nullptr);
  return CopyRange(destination, GetFileNamePart(path), EndOf(path));
}

int32_t CopyRangeBounded(char* destination, int32_t destinationSize, const char* begin,
                         const char* end) {
  if (destination == nullptr || destinationSize <= 0) return -1;
  // Cleared first, so each later -1 return leaves the empty string the header promises.
  destination[0] = '\0';
  const ptrdiff_t length = RangeLength(begin, end);
  // The terminator needs one more byte: with size 4, a 3-byte span fits and a 4-byte span is
  // refused.
  if (length >= destinationSize) return -1;
  if (length > 0) std::memcpy(destination, begin, size_t(length));
  destination[length] = '\0';
  return int32_t(length);
}

int32_t CopyFileExtensionBounded(char* destination, int32_t destinationSize, const char* path) {
  if (path == nullptr) return CopyRangeBounded(destination, destinationSize, nullptr, nullptr);
  return CopyRangeBounded(destination, destinationSize, GetFileExtension(path), EndOf(path));
}

int32_t CopyFileNamePartBounded(char* destination, int32_t destinationSize, const char* path) {
  if (path == nullptr) return CopyRangeBounded(destination, destinationSize, nullptr, nullptr);
  return CopyRangeBounded(destination, destinationSize, GetFileNamePart(path), EndOf(path));
}

}  // namespace respack
