#include "util/image_type.h"

namespace respack {

namespace {

struct ImageSignature {
  uint16_t word;  // the first two bytes as a little-endian word
  const char* text;
};

constexpr ImageSignature kSignatures[] = {
    {0x4947, "gif"},  // 'G' 'I'
    {0x4D42, "bmp"},  // 'B' 'M'
    {0xD8FF, "jpg"},  // 0xFF 0xD8, the JPEG start of image
};
constexpr int32_t kTextLength = 3;

}  // namespace

void SniffImageType(char* buffer, int32_t bufferSize, const void* data, int32_t dataSize) {
  // Three bytes at least, though each signature is two: data of two bytes is no file of any of
  // these types, whose headers are all longer, so it is not named.
  if (bufferSize <= 0 || dataSize <= 2 || buffer == nullptr || data == nullptr) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  const uint16_t word = uint16_t(bytes[0] | bytes[1] << 8);
  for (const ImageSignature& signature : kSignatures) {
    if (signature.word != word) continue;
    // As many letters as fit, and the terminator only when there is room after all three.
    const int32_t letters = bufferSize < kTextLength ? bufferSize : kTextLength;
    for (int32_t i = 0; i < letters; ++i) buffer[i] = signature.text[i];
    if (bufferSize > kTextLength) buffer[kTextLength] = '\0';
    return;
  }
}

}  // namespace respack
