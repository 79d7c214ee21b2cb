// Counts heap allocations made anywhere in the benchmark program, so that a benchmark can report
// how many allocations one operation makes. A measurement only: nothing here changes what is
// allocated.
#ifndef RESPACK_BENCH_ALLOC_COUNTER_H_
#define RESPACK_BENCH_ALLOC_COUNTER_H_

#include <cstdint>

namespace bench {

// Allocations since the program started: malloc, calloc and realloc calls where the C library lets
// the program replace them (glibc), and global operator new calls everywhere.
uint64_t AllocationCount();

}  // namespace bench

#endif  // RESPACK_BENCH_ALLOC_COUNTER_H_
