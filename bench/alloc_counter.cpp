// The program's replacement allocation functions, each counting one allocation and its bytes.
//
// With glibc the program replaces malloc, calloc and realloc and passes them on to the C library's
// own allocator, so allocations made inside the C and C++ runtimes (fopen's buffers, operator new)
// are counted too. Elsewhere, and under the sanitizers (which bring their own malloc), only global
// operator new is replaced.
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RESPACK_BENCH_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RESPACK_BENCH_HAS_ASAN 1
#endif

namespace {
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> allocatedBytes{0};
void Count(std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
}
}  // namespace

uint64_t bench::AllocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

uint64_t bench::AllocatedBytes() {
  return allocatedBytes.load(std::memory_order_relaxed);
}

#if defined(__GLIBC__) && !defined(RESPACK_BENCH_HAS_ASAN)
// glibc's allocator under its own names; free needs no replacement.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

extern "C" void* malloc(std::size_t size) noexcept {
  Count(size);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  Count(count * size);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) noexcept {
  Count(size);
  return __libc_realloc(block, size);
}
// libstdc++'s operator new calls malloc, which counts it.
#else
void* operator new(std::size_t size) {
  Count(size);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The nothrow forms too: the library allocates with them and the benchmarks free with the plain
// operator delete, so both must come from the same allocator (the sanitizers report a mismatch
// otherwise).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
#endif
