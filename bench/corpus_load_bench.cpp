// Loading a whole game's art: every image set of a package of about 200 MB of generated art
// (bench/image_corpus.h), once through the library and once by the shortest path the same work
// allows, in the same run, so that the library's cost is read as a multiple of the machine's limit.
//
// - CorpusLoad/ours: a CPackageManager mounts the package and LoadImgFile loads every set in
//   directory order; the host frees every block with operator delete.
// - CorpusLoad/libdeflate: the limit. The package is mapped once; a minimal directory walk finds
//   each entry, one libdeflate decompressor inflates it into one reused buffer, the image-set
//   layout is parsed and each image copied into a fresh operator new block, freed as the host frees
//   them.
// - CorpusLoad/zlib: the same limit with zlib's uncompress in place of libdeflate.
//
// Each iteration of ours and of zlib also runs one libdeflate pass right beside its own pass (the
// order alternates), and the counter x_limit is the ratio of the two times summed over the
// iterations: the load on a shared machine hits both alike; x_limit_cpu is the same ratio of
// processor times, steadier when other jobs share the cores. Only the benchmark's own pass is the
// reported time (wall and CPU); MB/s counts the bytes the pass inflated (the set files' bytes).
// Every benchmark first runs one untimed pass of each path it uses, which faults in the mapping,
// grows the library's stream buffer and checks that all paths deliver the same images.
//
// - CorpusLoadThreads: the same library pass split over 1 and over 2 threads (each thread loads
//   every other set), both in every iteration, alternately first; speedup is the 1-thread time
//   over the 2-thread time summed over the iterations (on an idle 2-core machine, near 2).
//
// The corpus size can be lowered for quick runs with RESPACK_BENCH_CORPUS_MB (default 200).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "image_corpus.h"
#include "imageset/image_set_format.h"
#include "manager/package_manager.h"
#include "package_walk.h"
#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "respack/respack.h"

using namespace respack;

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of the process since `start`. The benchmark runs one thread, so this is the time
// the pass itself spent on a core; on a machine shared with other jobs it varies less than the
// wall clock.
double CpuSeconds(std::clock_t start) {
  return double(std::clock() - start) / CLOCKS_PER_SEC;
}

// The corpus, built on first use and kept for the whole process.
const bench::ImageCorpus* Corpus(std::string* reason) {
  static bench::CorpusStatus status;
  static const std::unique_ptr<bench::ImageCorpus> corpus = [] {
    bench::ImageCorpusOptions options;
    if (const char* megabytes = std::getenv("RESPACK_BENCH_CORPUS_MB")) {
      const long value = std::strtol(megabytes, nullptr, 10);
      if (value > 0) options.rawBytes = uint64_t(value) * 1000 * 1000;
    }
    return bench::ImageCorpus::Build(options, &status);
  }();
  *reason = "cannot build the corpus: " + status.reason;
  return corpus.get();
}

// What one pass delivered: checked against the corpus after every pass, and in the untimed pass
// also a checksum of every image byte, compared across the paths.
struct Tally {
  uint64_t sets = 0;
  uint64_t images = 0;
  uint64_t imageBytes = 0;
  uint64_t checksum = 0;
};

void AddBlock(Tally* tally, const void* block, uint32_t length, bool checksum) {
  ++tally->images;
  tally->imageBytes += length;
  if (checksum) {
    tally->checksum = tally->checksum * 1000003u ^
                      adler32(adler32(0, nullptr, 0), static_cast<const Bytef*>(block), length);
  }
}

// One pass of the library: every set through LoadImgFile, every block freed.
bool OursPass(const bench::ImageCorpus& corpus, Tally* tally, bool checksum) {
  for (const bench::CorpusSet& set : corpus.sets()) {
    uint32_t count = 0;
    uint32_t* values = nullptr;
    void** images = nullptr;
    if (!LoadImgFile(set.name.c_str(), &count, &values, &images)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      // LoadImgFile does not pass the blocks' lengths on; the corpus' heads give them exactly.
      ImageRecord head;
      std::memcpy(&head, images[i], sizeof(head));
      AddBlock(tally, images[i], ImageBlockLength(head), checksum);
      ::operator delete(images[i]);
    }
    ::operator delete(images);
    ::operator delete(values);
    ++tally->sets;
  }
  return true;
}

// Hands one inflated image set over as LoadImgFile does: the value table and the pointer array and
// each image in a fresh block, checked against the set's length first; then frees them as the host
// does.
bool DeliverSet(const unsigned char* set, uint32_t length, Tally* tally, bool checksum) {
  if (length < kImageSetHeaderSize + kImageSetWordSize) return false;
  const ImageSetHeader header = DecodeImageSetHeader(set);
  const uint32_t count = header.imageCount;
  if (count == 0) return false;
  const uint64_t tableBytes = uint64_t(kImageSetWordSize) * count;
  const uint64_t tablesEnd = kImageSetHeaderSize + tableBytes * (header.hasValueTable ? 2 : 1);
  if (tablesEnd > length) return false;
  const unsigned char* sizes = set + kImageSetHeaderSize;
  uint64_t end = tablesEnd;
  for (uint32_t i = 0; i < count; ++i) end += LoadLittleEndian32(sizes + 4 * i);
  if (end > length) return false;

  uint32_t* values = nullptr;
  if (header.hasValueTable != 0) {
    values = static_cast<uint32_t*>(::operator new(size_t(tableBytes)));
    const unsigned char* table = sizes + tableBytes;
    for (uint32_t i = 0; i < count; ++i) values[i] = LoadLittleEndian32(table + 4 * i);
    benchmark::DoNotOptimize(values);
  }
  void** images = static_cast<void**>(::operator new(sizeof(void*) * count));
  const unsigned char* source = set + tablesEnd;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = LoadLittleEndian32(sizes + 4 * i);
    images[i] = ::operator new(size);
    std::memcpy(images[i], source, size);
    benchmark::DoNotOptimize(images[i]);  // the copy must happen, as the host reads the block
    source += size;
  }
  benchmark::ClobberMemory();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = LoadLittleEndian32(sizes + 4 * i);
    AddBlock(tally, images[i], size, checksum);
    ::operator delete(images[i]);
  }
  ::operator delete(images);
  ::operator delete(values);
  ++tally->sets;
  return true;
}

enum class Inflater { kLibdeflate, kZlib };

// Everything the limit keeps between passes: the mapping, the decompressor and the buffer, made
// once before any timing.
class Limit {
 public:
  ~Limit() {
    if (decompressor_ != nullptr) libdeflate_free_decompressor(decompressor_);
    platform::UnmapFile(&file_);
  }

  std::string Open(const bench::ImageCorpus& corpus) {
    if (!platform::MapFileReadOnly(corpus.package().c_str(), &file_)) {
      return "cannot map " + corpus.package();
    }
    decompressor_ = libdeflate_alloc_decompressor();
    if (decompressor_ == nullptr) return "libdeflate_alloc_decompressor failed";
    uint32_t largest = 0;
    for (const bench::CorpusSet& set : corpus.sets()) largest = std::max(largest, set.bytes);
    buffer_.reset(new unsigned char[largest]);
    capacity_ = largest;
    return std::string();
  }

  // One pass: walk, inflate, deliver every set.
  bool Pass(Inflater inflater, Tally* tally, bool checksum) {
    bench::PackageWalk walk(file_.data, file_.size);
    bench::PackedEntry entry;
    while (walk.Next(&entry)) {
      const bool inflated =
          inflater == Inflater::kLibdeflate
              ? bench::InflateWithLibdeflate(decompressor_, entry, buffer_.get(), capacity_)
              : bench::InflateWithZlib(entry, buffer_.get(), capacity_);
      if (!inflated || !DeliverSet(buffer_.get(), entry.size, tally, checksum)) return false;
    }
    return !walk.failed();
  }

 private:
  platform::MappedFile file_;
  libdeflate_decompressor* decompressor_ = nullptr;
  std::unique_ptr<unsigned char[]> buffer_;
  uint32_t capacity_ = 0;
};

enum class Path { kOurs = 0, kLibdeflate = 1, kZlib = 2 };

// The checksum of the first untimed pass of the process (a libdeflate limit pass); every later one
// must equal it.
bool SameImagesAsBefore(const Tally& tally) {
  static bool seen = false;
  static uint64_t reference = 0;
  if (!seen) {
    seen = true;
    reference = tally.checksum;
  }
  return tally.checksum == reference;
}

void BM_CorpusLoad(benchmark::State& state, Path path) {
  std::string reason;
  const bench::ImageCorpus* corpus = Corpus(&reason);
  if (corpus == nullptr) {
    state.SkipWithError(reason.c_str());
    return;
  }
  const bool paired = path != Path::kLibdeflate;  // run a libdeflate limit pass beside each pass

  Limit limit;
  reason = limit.Open(*corpus);
  if (!reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  // Only the library's side has a manager: LoadImgFile finds it as the process's instance.
  std::unique_ptr<CPackageManager> manager;
  if (path == Path::kOurs) manager.reset(new CPackageManager(corpus->package().c_str()));

  auto run = [&](Path which, Tally* tally, bool checksum) {
    switch (which) {
      case Path::kOurs:
        return OursPass(*corpus, tally, checksum);
      case Path::kLibdeflate:
        return limit.Pass(Inflater::kLibdeflate, tally, checksum);
      case Path::kZlib:
        return limit.Pass(Inflater::kZlib, tally, checksum);
    }
    return false;
  };
  auto complete = [&](const Tally& tally) {
    return tally.sets == corpus->sets().size() && tally.images == corpus->image_count();
  };

  // Untimed: warm every path used and check what it delivers against the first libdeflate pass of
  // the process.
  for (Path which : {Path::kLibdeflate, path}) {
    Tally tally;
    if (!run(which, &tally, true) || !complete(tally) || !SameImagesAsBefore(tally)) {
      static const char* const kFailure[] = {
          "the library did not deliver the images the libdeflate limit delivered",
          "the libdeflate limit did not deliver the corpus' images",
          "the zlib limit did not deliver the images the libdeflate limit delivered"};
      state.SkipWithError(kFailure[int(which)]);
      return;
    }
    if (!paired) break;
  }

  // The limit pass beside the benchmark's own is left out of the framework's clocks (the CPU
  // column then is the own pass's alone) and timed here.
  double limitSeconds = 0, limitCpuSeconds = 0;
  auto limitPass = [&] {
    state.PauseTiming();
    Tally beside;
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    const bool ok = run(Path::kLibdeflate, &beside, false) && complete(beside);
    limitCpuSeconds += CpuSeconds(cpuStart);
    limitSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.ResumeTiming();
    return ok;
  };
  static uint64_t order = 0;  // alternates which of a pair goes first, across calls too
  double ownSeconds = 0, ownCpuSeconds = 0;
  bool ok = true;
  for (auto _ : state) {
    const bool limitFirst = paired && (order++ % 2 == 1);
    if (limitFirst && !limitPass()) ok = false;
    Tally own;
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    if (ok && !(run(path, &own, false) && complete(own))) ok = false;
    ownCpuSeconds += CpuSeconds(cpuStart);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (ok && paired && !limitFirst && !limitPass()) ok = false;
    if (!ok) break;
    ownSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  if (!ok) {
    state.SkipWithError("a pass failed");
    return;
  }
  const double rawBytes = double(corpus->raw_bytes()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(rawBytes));
  state.SetItemsProcessed(int64_t(corpus->image_count()) * state.iterations());
  state.counters["MB/s"] = rawBytes / 1e6 / ownSeconds;
  if (paired) {
    state.counters["x_limit"] = ownSeconds / limitSeconds;
    state.counters["x_limit_cpu"] = ownCpuSeconds / limitCpuSeconds;
  }
  state.counters["raw_MB"] = double(corpus->raw_bytes()) / 1e6;
  state.counters["packed_%"] = 100.0 * double(corpus->packed_bytes()) / double(corpus->raw_bytes());
}
// One library pass over the corpus on `threads` threads: thread t loads sets t, t + threads, ...
bool ThreadedPass(const bench::ImageCorpus& corpus, int threads) {
  std::vector<Tally> tallies(static_cast<size_t>(threads));
  std::vector<char> ok(static_cast<size_t>(threads), 0);
  auto work = [&](int thread) {
    Tally& tally = tallies[size_t(thread)];
    bool good = true;
    const std::vector<bench::CorpusSet>& sets = corpus.sets();
    for (size_t i = size_t(thread); i < sets.size() && good; i += size_t(threads)) {
      uint32_t count = 0;
      uint32_t* values = nullptr;
      void** images = nullptr;
      if (!LoadImgFile(sets[i].name.c_str(), &count, &values, &images)) {
        good = false;
        break;
      }
      for (uint32_t j = 0; j < count; ++j) {
        ImageRecord head;
        std::memcpy(&head, images[j], sizeof(head));
        AddBlock(&tally, images[j], ImageBlockLength(head), false);
        ::operator delete(images[j]);
      }
      ::operator delete(images);
      ::operator delete(values);
      ++tally.sets;
    }
    ok[size_t(thread)] = good ? 1 : 0;
  };
  std::vector<std::thread> running;
  for (int t = 1; t < threads; ++t) running.emplace_back(work, t);
  work(0);
  for (std::thread& thread : running) thread.join();
  uint64_t sets = 0, images = 0;
  for (int t = 0; t < threads; ++t) {
    if (!ok[size_t(t)]) return false;
    sets += tallies[size_t(t)].sets;
    images += tallies[size_t(t)].images;
  }
  return sets == corpus.sets().size() && images == corpus.image_count();
}

void BM_CorpusLoadThreads(benchmark::State& state) {
  std::string reason;
  const bench::ImageCorpus* corpus = Corpus(&reason);
  if (corpus == nullptr) {
    state.SkipWithError(reason.c_str());
    return;
  }
  std::unique_ptr<CPackageManager> manager(new CPackageManager(corpus->package().c_str()));
  if (!ThreadedPass(*corpus, 1) || !ThreadedPass(*corpus, 2)) {  // untimed warm-up
    state.SkipWithError("a pass failed");
    return;
  }
  double oneSeconds = 0, twoSeconds = 0;
  uint64_t order = 0;
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    const bool twoFirst = order++ % 2 == 1;
    for (int k = 0; k < 2; ++k) {
      const int threads = (k == 0) != twoFirst ? 1 : 2;
      const Clock::time_point start = Clock::now();
      if (!ThreadedPass(*corpus, threads)) {
        state.SkipWithError("a pass failed");
        return;
      }
      seconds[threads - 1] = std::chrono::duration<double>(Clock::now() - start).count();
    }
    oneSeconds += seconds[0];
    twoSeconds += seconds[1];
    state.SetIterationTime(seconds[1]);
  }
  const double rawMB = double(corpus->raw_bytes()) * double(state.iterations()) / 1e6;
  state.SetBytesProcessed(int64_t(corpus->raw_bytes()) * state.iterations());
  state.counters["MB/s_1thread"] = rawMB / oneSeconds;
  state.counters["MB/s_2threads"] = rawMB / twoSeconds;
  state.counters["speedup"] = oneSeconds / twoSeconds;
}
BENCHMARK(BM_CorpusLoadThreads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(5);

// One pass over 200 MB takes a good part of a second, so each repetition is one or two passes; five
// repetitions give the median.
#define RESPACK_CORPUS_BENCHMARK(name, path)   \
  BENCHMARK_CAPTURE(BM_CorpusLoad, name, path) \
      ->UseManualTime()                        \
      ->Unit(benchmark::kMillisecond)          \
      ->MinTime(0.3)                           \
      ->Repetitions(5)
RESPACK_CORPUS_BENCHMARK(ours, Path::kOurs);
RESPACK_CORPUS_BENCHMARK(libdeflate, Path::kLibdeflate);
RESPACK_CORPUS_BENCHMARK(zlib, Path::kZlib);

}  // namespace
