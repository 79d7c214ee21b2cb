#include "manager/name_arena.h"

#include <cstring>

namespace respack {

void CNameArena::AddBlock(size_t bytes) {
  // The list has room for the block before the block exists, so that nothing can throw once it is
  // allocated and the arena stays as it was on failure.
  blocks_.reserve(blocks_.size() + 1);
  std::unique_ptr<char[]> block(new char[bytes]);
  free_ = block.get();
  left_ = bytes;
  blockBytes_ += bytes;
  blocks_.push_back(std::move(block));
}

void CNameArena::Reserve(size_t bytes) {
  // The free end of the last block is given up: a reservation is one block of its own, sized
  // exactly, so that reserving for a mount costs one allocation and wastes nothing.
  if (bytes > left_) AddBlock(bytes);
}

const char* CNameArena::Store(const char* bytes, size_t length) {
  if (length > left_) {
    // A long name gets a block of its own rather than ending the current block early.
    if (length > kBlockSize / 4) {
      // A long name gets a block of its own rather than ending the current block early; the
      // current block stays the one that stores fill (free_ and left_ are left alone).
      blocks_.reserve(blocks_.size() + 1);
      std::unique_ptr<char[]> block(new char[length]);
      std::memcpy(block.get(), bytes, length);
      blockBytes_ += length;
      blocks_.push_back(std::move(block));
      return blocks_.back().get();
    }
    AddBlock(kBlockSize);
  }
  char* stored = free_;
  if (length != 0) std::memcpy(stored, bytes, length);
  free_ += length;
  left_ -= length;
  return stored;
}

}  // namespace respack
