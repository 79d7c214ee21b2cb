/*
 * Makes reproducible benchmark data: seeded pseudo-random bytes from a linear congruential
 * generator, and resource-style entry names.
 */
#include "bench_data.h"

#include <cstdio>

std::string bench::MakeBytes(size_t size, uint32_t seed, unsigned symbols) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;  // a linear congruential step; the high bits are used
    // Every byte is below `symbols`, and 256 uses the full byte range.
    byte = char((state >> 24) % symbols);
  }
  return bytes;
}

std::string bench::EntryName(int index) {
  char name[64];
  std::snprintf(name, sizeof name, "data\\set%02d\\item%05d.bin", index % 32, index);
  return name;
}
