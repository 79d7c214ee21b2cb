// Storage for the names of the name index: bytes copied once and never moved or freed until the
// arena goes away.
#ifndef RESPACK_MANAGER_NAME_ARENA_H_
#define RESPACK_MANAGER_NAME_ARENA_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace respack {

// An append-only store of byte strings in a few large blocks. A stored string keeps its address
// for the arena's whole life, so an index can point at it; nothing is ever removed.
//
// The index copies names here instead of pointing into a package's mapping, so that a lookup
// never reads the mapped file (whose bytes a damaged or truncated file can take away).
//
// Not safe for concurrent changes; bytes already stored may be read from any thread while one
// thread stores more (stores never touch bytes handed out before).
class CNameArena {
 public:
  CNameArena() = default;
  CNameArena(const CNameArena&) = delete;
  CNameArena& operator=(const CNameArena&) = delete;

  // Makes room for `bytes` more bytes in one block, so that stores of that many bytes in all
  // allocate nothing and cannot throw. May throw std::bad_alloc; the arena is unchanged then.
  void Reserve(size_t bytes);

  // Copies `length` bytes and returns where they now lie. Beyond the room Reserve made it
  // allocates a new block and may throw std::bad_alloc, leaving the arena unchanged.
  const char* Store(const char* bytes, size_t length);

  // Bytes taken from the heap for blocks, stored or not (for measurements).
  size_t BlockBytes() const { return blockBytes_; }

 private:
  // The size of a block made by Store when the room runs out. Small enough that a nearly empty
  // last block wastes little, large enough that blocks are few.
  static constexpr size_t kBlockSize = 64 * 1024;

  // Adds a block of `bytes` bytes and makes it the one stores fill.
  void AddBlock(size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the next free byte of the last block
  size_t left_ = 0;       // free bytes from free_ on
  size_t blockBytes_ = 0;
};

}  // namespace respack

#endif  // RESPACK_MANAGER_NAME_ARENA_H_
