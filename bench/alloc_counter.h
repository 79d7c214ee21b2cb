// Counts heap allocations, and the bytes they ask for, made anywhere in the benchmark program, so
// that a benchmark can report how many allocations one operation makes and how much it allocates. A
// measurement only: nothing here changes what is allocated.
#ifndef RESPACK_BENCH_ALLOC_COUNTER_H_
#define RESPACK_BENCH_ALLOC_COUNTER_H_

#include <cstdint>

namespace bench {

// Allocations since the program started: malloc, calloc and realloc calls where the C library lets
// the program replace them (glibc), and global operator new calls everywhere.
uint64_t AllocationCount();

// Bytes requested by those allocations since the program started (a realloc counts its new size in
// full; the allocator's own headers and rounding are not counted). Nothing subtracts freed bytes.
uint64_t AllocatedBytes();

}  // namespace bench

#endif  // RESPACK_BENCH_ALLOC_COUNTER_H_
