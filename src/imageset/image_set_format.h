// The image-set file format, shared by the load and save exports, the tests and the tools.
//
// An image set is a 20-byte header, a table of one block length per image, an optional table of one
// value per image, and the image blocks back to back. All integers are 32-bit, unsigned and
// little-endian; nothing is padded and nothing follows the last block.
//
//   offset 0                     ImageSetHeader: magic "VOK\0", reserved 0, formatTag 10,
//                                imageCount, hasValueTable (any nonzero value: the table is there)
//   offset 20                    imageSizes[imageCount]
//   offset 20 + 4 * imageCount   imageValues[imageCount], only when hasValueTable is nonzero
//   then                         the blocks, block i exactly imageSizes[i] bytes long
//
// Each block is an ImageRecord: a 16-byte head of four words (width, height, pitch, kind) followed
// by the image bytes, which the library never interprets. Readers ignore magic, reserved and
// formatTag.
#ifndef RESPACK_IMAGESET_IMAGE_SET_FORMAT_H_
#define RESPACK_IMAGESET_IMAGE_SET_FORMAT_H_

#include <cstdint>

#include "package/package_format.h"

namespace respack {

constexpr uint32_t kImageSetHeaderSize = 20;
constexpr unsigned char kImageSetMagic[4] = {'V', 'O', 'K', '\0'};
constexpr uint32_t kImageSetReserved = 0;
constexpr uint32_t kImageSetFormatTag = 10;
// Bytes of one entry of the size table and of the value table.
constexpr uint32_t kImageSetWordSize = 4;
// The largest image count whose header and size table together stay below 4 GiB.
constexpr uint32_t kMaxImageSetCount = (UINT32_MAX - kImageSetHeaderSize) / kImageSetWordSize;

constexpr uint32_t kImageRecordHeadSize = 16;
// Blocks of this kind carry a second plane of one byte per pixel (width * height bytes) after their
// rows. It is the only kind whose length differs: the library counts those bytes when it saves and
// never looks inside them; every other kind is its rows alone. Kinds are not a closed list: 0, 1,
// 3 and any other value are saved with the plain length and never refused, because the library
// reads the kind only to measure a block. Loading never reads it: a loaded block is as long as the
// size table says.
constexpr uint32_t kImageKindWithPlane = 2;

struct ImageSetHeader {
  uint32_t magic = 0;          // kImageSetMagic's four bytes when saved; never checked on load
  uint32_t reserved = 0;       // kImageSetReserved when saved; never checked
  uint32_t formatTag = 0;      // kImageSetFormatTag when saved; never checked
  uint32_t imageCount = 0;     // entries of each table, and blocks
  uint32_t hasValueTable = 0;  // nonzero: the value table follows the size table
};

// The head of an image block as it lies in memory and in the file; the image bytes follow it.
struct ImageRecord {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  uint32_t kind = 0;
};
static_assert(sizeof(ImageRecord) == kImageRecordHeadSize, "the head is four packed words");

// The block length rule: 16 + height * pitch, plus width * height for kind 2, all in 32-bit
// arithmetic that wraps modulo 2^32 as the file's size table does.
constexpr uint32_t ImageBlockLength(const ImageRecord& head) {
  uint32_t length = kImageRecordHeadSize + head.height * head.pitch;
  if (head.kind == kImageKindWithPlane) length += head.width * head.height;
  return length;
}

// Bytes of the header and the size table of a set of `count` images, in 64 bits so that no count
// wraps it.
constexpr uint64_t ImageSetTableSize(uint32_t count) {
  return uint64_t(kImageSetHeaderSize) + uint64_t(kImageSetWordSize) * count;
}

inline void EncodeImageSetHeader(const ImageSetHeader& header,
                                 unsigned char out[kImageSetHeaderSize]) {
  StoreLittleEndian32(out + 0, header.magic);
  StoreLittleEndian32(out + 4, header.reserved);
  StoreLittleEndian32(out + 8, header.formatTag);
  StoreLittleEndian32(out + 12, header.imageCount);
  StoreLittleEndian32(out + 16, header.hasValueTable);
}

inline ImageSetHeader DecodeImageSetHeader(const unsigned char in[kImageSetHeaderSize]) {
  ImageSetHeader header;
  header.magic = LoadLittleEndian32(in + 0);
  header.reserved = LoadLittleEndian32(in + 4);
  header.formatTag = LoadLittleEndian32(in + 8);
  header.imageCount = LoadLittleEndian32(in + 12);
  header.hasValueTable = LoadLittleEndian32(in + 16);
  return header;
}

// The magic as the little-endian word that the header stores.
inline uint32_t ImageSetMagicWord() {
  return LoadLittleEndian32(kImageSetMagic);
}

}  // namespace respack

#endif  // RESPACK_IMAGESET_IMAGE_SET_FORMAT_H_
