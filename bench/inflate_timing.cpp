// Times inflating every entry of a package of generated game art with zlib's uncompress and with
// libdeflate, and prints the ratio. A plain program (no benchmark framework), so that it builds for
// Windows too and measures the 32-bit build's speed-up under wine.
//
// Usage: respack_inflate_timing [MEGABYTES [ROUNDS]]
//   MEGABYTES  raw size of the corpus (default 40)
//   ROUNDS     passes of each inflater; the best is reported (default 5)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_corpus.h"
#include "package_walk.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"

using namespace respack;

namespace {

using Clock = std::chrono::steady_clock;

// A positive whole number from the command line, or 0 when `text` is not one.
long PositiveNumber(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

// Everything one timing needs, kept out of the timed passes.
struct Inflation {
  std::vector<bench::PackedEntry> entries;
  std::unique_ptr<unsigned char[]> buffer;
  uint32_t capacity = 0;
  libdeflate_decompressor* decompressor = nullptr;
};

// One pass over every entry; the seconds it took, or a negative value when an entry failed.
double TimePass(Inflation& work, bool libdeflate) {
  const Clock::time_point start = Clock::now();
  for (const bench::PackedEntry& entry : work.entries) {
    const bool inflated = libdeflate
                              ? bench::InflateWithLibdeflate(work.decompressor, entry,
                                                             work.buffer.get(), work.capacity)
                              : bench::InflateWithZlib(entry, work.buffer.get(), work.capacity);
    if (!inflated) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Inflates every entry both ways once and compares the outputs byte for byte. `checksum` receives
// the Adler-32 of all entries' bytes in directory order, which names the corpus: the same seed and
// size give the same value on every platform.
bool SameOutput(Inflation& work, unsigned long* checksum) {
  uLong adler = adler32(0, nullptr, 0);
  std::unique_ptr<unsigned char[]> other(new unsigned char[work.capacity]);
  for (const bench::PackedEntry& entry : work.entries) {
    if (!bench::InflateWithZlib(entry, work.buffer.get(), work.capacity) ||
        !bench::InflateWithLibdeflate(work.decompressor, entry, other.get(), work.capacity) ||
        std::memcmp(work.buffer.get(), other.get(), entry.size) != 0) {
      return false;
    }
    adler = adler32(adler, work.buffer.get(), entry.size);
  }
  *checksum = adler;
  return true;
}

int Run(long megabytes, long rounds) {
  bench::ImageCorpusOptions options;
  options.rawBytes = uint64_t(megabytes) * 1000 * 1000;
  bench::CorpusStatus status;
  const Clock::time_point buildStart = Clock::now();
  const std::unique_ptr<bench::ImageCorpus> corpus = bench::ImageCorpus::Build(options, &status);
  if (corpus == nullptr) {
    std::fprintf(stderr, "respack_inflate_timing: cannot build the corpus: %s\n",
                 status.reason.c_str());
    return 1;
  }
  const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
  const double rawMegabytes = double(corpus->raw_bytes()) / 1e6;
  std::printf("corpus: %u sets, %u images, %.1f MB raw, %.1f MB packed (%.1f%%), built in %.1f s\n",
              unsigned(corpus->sets().size()), unsigned(corpus->image_count()), rawMegabytes,
              double(corpus->packed_bytes()) / 1e6,
              100.0 * double(corpus->packed_bytes()) / double(corpus->raw_bytes()), buildSeconds);

  platform::MappedFile file;
  if (!platform::MapFileReadOnly(corpus->package().c_str(), &file)) {
    std::fprintf(stderr, "respack_inflate_timing: cannot map %s\n", corpus->package().c_str());
    return 1;
  }
  Inflation work;
  bench::PackageWalk walk(file.data, file.size);
  bench::PackedEntry entry;
  while (walk.Next(&entry)) {
    work.entries.push_back(entry);
    work.capacity = std::max(work.capacity, entry.size);
  }
  work.buffer.reset(new unsigned char[std::max<uint32_t>(work.capacity, 1)]);
  work.decompressor = libdeflate_alloc_decompressor();
  int result = 0;
  unsigned long checksum = 0;
  if (walk.failed() || work.entries.size() != corpus->sets().size()) {
    std::fprintf(stderr, "respack_inflate_timing: the package's directory is damaged\n");
    result = 1;
  } else if (work.decompressor == nullptr) {
    std::fprintf(stderr, "respack_inflate_timing: libdeflate_alloc_decompressor failed\n");
    result = 1;
  } else if (!SameOutput(work, &checksum)) {  // also the warm-up: the mapping is faulted in
    std::fprintf(stderr, "respack_inflate_timing: zlib and libdeflate disagree on an entry\n");
    result = 1;
  } else {
    std::printf("contents: Adler-32 %08lx\n", checksum);
    double best[2] = {1e300, 1e300};  // zlib, libdeflate
    for (long round = 0; round < rounds && result == 0; ++round) {
      // The order alternates, so neither inflater always runs after the other.
      for (int step = 0; step < 2; ++step) {
        const int which = (step + int(round % 2)) % 2;
        const double seconds = TimePass(work, which == 1);
        if (seconds < 0) {
          std::fprintf(stderr, "respack_inflate_timing: an entry did not inflate\n");
          result = 1;
          break;
        }
        best[which] = std::min(best[which], seconds);
      }
    }
    if (result == 0) {
      std::printf("zlib uncompress:   %8.1f ms  %7.1f MB/s  (best of %ld)\n", best[0] * 1e3,
                  rawMegabytes / best[0], rounds);
      std::printf("libdeflate:        %8.1f ms  %7.1f MB/s  (best of %ld)\n", best[1] * 1e3,
                  rawMegabytes / best[1], rounds);
      std::printf("zlib / libdeflate: %.2f\n", best[0] / best[1]);
    }
  }
  if (work.decompressor != nullptr) libdeflate_free_decompressor(work.decompressor);
  platform::UnmapFile(&file);  // before the corpus removes the package
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? PositiveNumber(argv[1]) : 40;
  const long rounds = argc > 2 ? PositiveNumber(argv[2]) : 5;
  if (argc > 3 || megabytes == 0 || rounds == 0) {
    std::fprintf(stderr, "usage: respack_inflate_timing [MEGABYTES [ROUNDS]]\n");
    return 2;
  }
  return Run(megabytes, rounds);
}
