// Replaces every form of the global allocation and release operators for the whole test program,
// the library code linked into it included.
#include "allocation_control.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> failAt{-1};
std::atomic<std::size_t> largest{0};
std::atomic<long> live{0};

// While armed, requests are numbered from 0 and the one whose number equals failAt gets null
// without reaching malloc; for example, Arm(2) fails the third request. The default failAt of -1
// matches no number.
void* Allocate(std::size_t size) noexcept {
  if (armed.load()) {
    const long number = allocations.fetch_add(1);
    std::size_t seen = largest.load();
    // compare_exchange_weak reloads `seen` when it fails, so the loop ends once largest is at
    // least `size`.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
    if (number == failAt.load()) return nullptr;
  }
  // A zero-byte request still gets a distinct non-null block.
  void* block = std::malloc(size == 0 ? 1 : size);
  // live counts blocks handed out less those released, armed or not.
  if (block != nullptr) live.fetch_add(1);
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  live.fetch_sub(1);
  std::free(block);
}

// The throwing operator forms turn a refused request into std::bad_alloc.
void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

namespace allocation_control {

// Arm restarts the numbering and the largest request but leaves live as it is.
void Arm(long failNumber) {
  allocations = 0;
  largest = 0;
  failAt = failNumber;
  armed = true;
}

void Disarm() {
  armed = false;
}
long Allocations() {
  return allocations.load();
}
std::size_t LargestRequest() {
  return largest.load();
}
long LiveBlocks() {
  return live.load();
}

}  // namespace allocation_control

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* block) noexcept {
  Release(block);
}
void operator delete[](void* block) noexcept {
  Release(block);
}
// The sized forms ignore the size, since free needs none.
void operator delete(void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
