// Data the benchmarks make for themselves.
#ifndef RESPACK_BENCH_BENCH_DATA_H_
#define RESPACK_BENCH_BENCH_DATA_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// `size` pseudo-random bytes, the same for the same seed. Each byte is one of `symbols` values: 256
// gives data zlib cannot shrink, 16 data it packs to a bit over half.
std::string MakeBytes(size_t size, uint32_t seed, unsigned symbols = 16);

// A resource-like entry name for entry `index`, e.g. "data\\set03\\item00042.bin".
std::string EntryName(int index);

}  // namespace bench

#endif  // RESPACK_BENCH_BENCH_DATA_H_
