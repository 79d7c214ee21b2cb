// Loads from many threads at once, as a game engine's job system makes them: more loader threads
// than the library has streams. A package of image sets is mounted (1,500 by default), every set
// is loaded once on one thread and checked against what was packed, then a fixed number of random
// loads (6,000 by default) is spread over 2, 10, 32 and 64 threads, and every result is compared
// with the packed set. Printed per thread count: the wall-clock time of all the loads (median of
// the rounds, which run the thread counts by turns), the longest single load of all rounds (a load
// that waits for a stream counts its wait), and over all rounds the loads that failed (returned
// 0), that delivered the disk's copy of the set instead of the package's, or that delivered
// anything else.
//
// It runs twice: with the sets in the package only, and again after a loose file with other bytes
// has been written on disk under each set's name. The package is looked up first, so every load
// must still deliver the package's set.
//
// Usage: respack_crowded_load [LOADS [SETS [ROUNDS]]]   (defaults 6000, 1500, 5)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "imageset/image_set_format.h"
#include "manager/package_manager.h"
#include "respack/respack.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreadCounts[] = {2, 10, 32, 64};

// A positive whole number from the command line, or 0 when `text` is not one.
long PositiveNumber(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

// One image set as the host receives it: the value table (empty when there is none) and the blocks.
struct Set {
  std::vector<uint32_t> values;
  std::vector<std::string> blocks;
};

// Set `index` in `version` (0: the package's, 1: the disk's): 2 to 8 RGBA images of 8x8 to 96x96,
// runs of equal bytes with some noise (compressible, as art is), a value table on every other set.
Set MakeSet(uint32_t index, uint32_t version) {
  Set set;
  const uint32_t count = 2 + index % 7;
  for (uint32_t i = 0; i < count; ++i) {
    ImageRecord head;
    head.width = 8 + (index * 13 + i * 29) % 89;
    head.height = 8 + (index * 5 + i * 11) % 89;
    head.pitch = head.width * 4;
    head.kind = 1;
    std::string block(reinterpret_cast<const char*>(&head), sizeof(head));
    const uint32_t seed = index * 1000003u + version * 7919u + i * 104729u;
    const uint32_t bytes = head.height * head.pitch;
    block.reserve(sizeof(head) + bytes);
    for (uint32_t b = 0; b < bytes; ++b) {
      block += char((seed + (b / 16) * 31u + ((b * 2654435761u) >> 29)) & 0xFF);
    }
    set.blocks.push_back(std::move(block));
    if (index % 2 == 0) set.values.push_back(index * 100 + version * 10 + i);
  }
  return set;
}

// The set's file: header, size table, value table, blocks.
std::string SetFile(const Set& set) {
  const uint32_t count = uint32_t(set.blocks.size());
  std::string bytes = testing_support::Word32(ImageSetMagicWord()) +
                      testing_support::Word32(kImageSetReserved) +
                      testing_support::Word32(kImageSetFormatTag) + testing_support::Word32(count) +
                      testing_support::Word32(set.values.empty() ? 0 : 1);
  for (const std::string& block : set.blocks)
    bytes += testing_support::Word32(uint32_t(block.size()));
  for (uint32_t value : set.values) bytes += testing_support::Word32(value);
  for (const std::string& block : set.blocks) bytes += block;
  return bytes;
}

// True when the loaded set is `expected`, byte for byte. Block lengths come from the heads.
bool SameSet(const Set& expected, uint32_t count, const uint32_t* values, void* const* images) {
  if (count != expected.blocks.size()) return false;
  if ((values != nullptr) != !expected.values.empty()) return false;
  if (values != nullptr &&
      std::memcmp(values, expected.values.data(), sizeof(uint32_t) * count) != 0) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const std::string& block = expected.blocks[i];
    ImageRecord head;
    std::memcpy(&head, images[i], sizeof(head));
    if (ImageBlockLength(head) != block.size() ||
        std::memcmp(images[i], block.data(), block.size()) != 0) {
      return false;
    }
  }
  return true;
}

// What the loads of one round delivered.
struct Outcome {
  uint64_t loads = 0;
  uint64_t failed = 0;  // returned 0
  uint64_t disk = 0;    // returned the disk's copy
  uint64_t other = 0;   // returned anything else
  double slowest = 0;   // seconds of the longest load
  void Add(const Outcome& more) {
    slowest = std::max(slowest, more.slowest);
    loads += more.loads;
    failed += more.failed;
    disk += more.disk;
    other += more.other;
  }
};

struct Corpus {
  std::vector<std::string> names;  // each set's name: the path of its loose file
  std::vector<Set> packaged;
  std::vector<Set> loose;
};

// One load of set `index`, classified.
void LoadOne(const Corpus& corpus, size_t index, Outcome* outcome) {
  uint32_t count = 0;
  uint32_t* values = nullptr;
  void** images = nullptr;
  ++outcome->loads;
  const Clock::time_point start = Clock::now();
  const bool loaded = LoadImgFile(corpus.names[index].c_str(), &count, &values, &images) != 0;
  outcome->slowest =
      std::max(outcome->slowest, std::chrono::duration<double>(Clock::now() - start).count());
  if (!loaded) {
    ++outcome->failed;
    return;
  }
  if (!SameSet(corpus.packaged[index], count, values, images)) {
    if (SameSet(corpus.loose[index], count, values, images)) {
      ++outcome->disk;
    } else {
      ++outcome->other;
    }
  }
  for (uint32_t i = 0; i < count; ++i) ::operator delete(images[i]);
  ::operator delete(images);
  ::operator delete(values);
}

// `loads` random loads (loads / threads per thread, each thread its own fixed sequence) on
// `threads` threads released together; the seconds from their release to the last one's end.
double Round(const Corpus& corpus, int threads, long loads, uint32_t round, Outcome* outcome) {
  const long each = loads / threads;
  std::vector<Outcome> outcomes(static_cast<size_t>(threads));
  std::promise<void> go;
  const std::shared_future<void> start = go.get_future().share();
  std::atomic<int> ready{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      uint32_t state = uint32_t(t + 1) * 2654435761u ^ round * 40503u;
      ++ready;
      start.wait();
      for (long i = 0; i < each; ++i) {
        state = state * 1664525u + 1013904223u;
        LoadOne(corpus, size_t(state >> 8) % corpus.names.size(), &outcomes[size_t(t)]);
      }
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const Clock::time_point begin = Clock::now();
  go.set_value();
  for (std::thread& thread : running) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  for (const Outcome& one : outcomes) outcome->Add(one);
  return seconds;
}

// `rounds` rounds, each running every thread count in turn (so that a burst of other work on a
// shared machine hits all counts alike); prints one line per thread count: the median time and
// what all its rounds delivered.
bool RunAll(const Corpus& corpus, long loads, long rounds) {
  constexpr size_t kCounts = sizeof(kThreadCounts) / sizeof(kThreadCounts[0]);
  std::vector<double> times[kCounts];
  Outcome outcomes[kCounts];
  for (long round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < kCounts; ++k) {
      times[k].push_back(Round(corpus, kThreadCounts[k], loads, uint32_t(round), &outcomes[k]));
    }
  }
  std::printf("%8s %10s %10s %10s %8s %8s %8s\n", "threads", "loads", "time", "slowest", "failed",
              "disk", "other");
  bool clean = true;
  for (size_t k = 0; k < kCounts; ++k) {
    const Outcome& outcome = outcomes[k];
    std::sort(times[k].begin(), times[k].end());
    std::printf("%8d %10llu %7.1f ms %7.2f ms %8llu %8llu %8llu\n", kThreadCounts[k],
                static_cast<unsigned long long>(outcome.loads), times[k][times[k].size() / 2] * 1e3,
                outcome.slowest * 1e3, static_cast<unsigned long long>(outcome.failed),
                static_cast<unsigned long long>(outcome.disk),
                static_cast<unsigned long long>(outcome.other));
    clean = clean && outcome.failed == 0 && outcome.disk == 0 && outcome.other == 0;
  }
  return clean;
}

}  // namespace

int main(int argc, char** argv) {
  const long loads = argc > 1 ? PositiveNumber(argv[1]) : 6000;
  const long sets = argc > 2 ? PositiveNumber(argv[2]) : 1500;
  const long rounds = argc > 3 ? PositiveNumber(argv[3]) : 5;
  if (argc > 4 || loads == 0 || sets == 0 || rounds == 0) {
    std::fprintf(stderr, "usage: %s [LOADS [SETS [ROUNDS]]]  (defaults 6000, 1500, 5)\n", argv[0]);
    return 2;
  }

  testing_support::TempDir dir;
  Corpus corpus;
  std::vector<testing_support::TestEntry> entries;
  uint64_t rawBytes = 0;
  for (uint32_t index = 0; index < uint32_t(sets); ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "sets/set%04u.img", unsigned(index));
    // Named by its loose file's path, so that one name reaches both the package and the disk.
    corpus.names.push_back(dir.File(name));
    corpus.packaged.push_back(MakeSet(index, 0));
    corpus.loose.push_back(MakeSet(index, 1));
    entries.push_back({corpus.names.back(), SetFile(corpus.packaged.back())});
    rawBytes += entries.back().content.size();
  }
  const std::string package = dir.File("sets.pkg");
  testing_support::WriteFile(package, testing_support::PackageBytes(entries));
  entries.clear();
  std::printf("package: %ld sets, %.1f MB of set files; %ld loads per run, %ld rounds\n", sets,
              double(rawBytes) / 1e6, loads, rounds);

  CPackageManager manager(package.c_str());
  if (manager.Packages().size() != 1) {
    std::fprintf(stderr, "cannot mount %s\n", package.c_str());
    return 1;
  }
  // The reference: every set once on one thread.
  Outcome reference;
  for (size_t index = 0; index < corpus.names.size(); ++index) LoadOne(corpus, index, &reference);
  if (reference.failed + reference.disk + reference.other != 0) {
    std::fprintf(stderr, "a set loaded on one thread was not the one packed\n");
    return 1;
  }

  std::printf("\nthe sets in the package only\n");
  bool clean = RunAll(corpus, loads, rounds);
  for (size_t index = 0; index < corpus.names.size(); ++index) {
    testing_support::WriteFile(corpus.names[index], SetFile(corpus.loose[index]));
  }
  std::printf("\na loose file with other bytes on disk under every set's name\n");
  clean = RunAll(corpus, loads, rounds) && clean;

  for (const std::vector<CStream*>* pool : {&manager.MemoryPool(), &manager.DiskPool()}) {
    for (const CStream* stream : *pool) {
      if (stream != nullptr && !stream->IsIdle()) {
        std::fprintf(stderr, "a stream was not given back\n");
        return 1;
      }
    }
  }
  return clean ? 0 : 1;
}
