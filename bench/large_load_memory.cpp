// The process's resident memory around one load of a very large entry: a package holding one
// entry of 1 GiB (by default; the size in MiB is the first argument) is made in a temp folder,
// mounted, and the entry is opened, read whole into a fresh heap block and closed as LoadImgFile
// reads a set; then the block is freed. Prints the resident set (VmRSS) before the load, at the
// peak (the entry inflated in the pooled memory stream and copied out), after the close (the
// stream gives back a block over 4 MiB) and after the copy is freed, and the high-water mark
// (VmHWM). Linux only: the figures come from /proc/self/status.
//
// The content repeats a 16 KiB block of random bytes: zlib, even at its fastest level, finds each
// repeat within its window (and nothing else to match), so the package stays small. It is
// deflated in slices, never held whole before the load (1 GiB packs to about 16 MiB).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "authoring/package_writer.h"
#include "manager/package_manager.h"
#include "stream/stream.h"
#include "support/test_support.h"

using namespace respack;

namespace {

constexpr char kEntryName[] = "huge\\entry.bin";
constexpr size_t kRepeat = 16 << 10;  // within deflate's 32 KiB window
constexpr size_t kSlice = 4 << 20;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

void Report(const char* when) {
  std::printf("%-44s VmRSS %8.1f MiB  VmHWM %8.1f MiB\n", when, double(StatusKiB("VmRSS")) / 1024,
              double(StatusKiB("VmHWM")) / 1024);
}

// The zlib stream of `size` bytes of repeated content, deflated slice by slice.
bool PackRepeated(size_t size, std::vector<unsigned char>& packed) {
  std::vector<unsigned char> block(kRepeat);
  uint32_t state = 12345;
  for (unsigned char& byte : block) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  std::vector<unsigned char> slice(kSlice);
  for (size_t i = 0; i < kSlice; ++i) slice[i] = block[i % kRepeat];

  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
  std::vector<unsigned char> out(1 << 20);
  size_t left = size;
  int result = Z_OK;
  do {
    const size_t take = left < kSlice ? left : kSlice;
    left -= take;
    z.next_in = slice.data();
    z.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (left > 0);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  if (mib == 0 || mib > 2047) {
    std::fprintf(stderr, "usage: %s [MIB]  (entry size in MiB, 1 to 2047; default 1024)\n",
                 argv[0]);
    return 2;
  }
  const size_t size = size_t(mib) << 20;
  testing_support::TempDir dir;
  const std::string package = dir.File("large.pkg");
  {
    std::vector<unsigned char> packed;
    if (!PackRepeated(size, packed)) {
      std::fprintf(stderr, "deflate failed\n");
      return 1;
    }
    CPackageWriter writer;
    if (!writer.Create(package.c_str()).ok() ||
        !writer.AddEntry(kEntryName, packed.data(), uint32_t(size), uint32_t(packed.size()), 0)
             .ok() ||
        !writer.Finish().ok()) {
      std::fprintf(stderr, "cannot write %s\n", package.c_str());
      return 1;
    }
    std::printf("package: one entry of %lu MiB, %.1f MiB packed\n", mib,
                double(packed.size()) / (1 << 20));
  }

  CPackageManager manager(package.c_str());
  Report("mounted, before the load");
  CStream* stream = manager.OpenFile(kEntryName, OPEN_READ, true);
  if (stream == nullptr) {
    std::fprintf(stderr, "cannot open the entry\n");
    return 1;
  }
  Report("opened (entry inflated in the stream)");
  // A fresh block for the bytes, as LoadImgFile allocates each image block.
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
  if (!bytes) {
    std::fprintf(stderr, "cannot allocate %lu MiB\n", mib);
    return 1;
  }
  const unsigned read = stream->Read(bytes.get(), unsigned(size));
  Report("read whole (peak)");
  stream->Close();
  Report("after the close");
  bytes.reset();
  Report("after the loaded bytes are freed");
  if (read != size) {
    std::fprintf(stderr, "read %u bytes of %zu\n", read, size);
    return 1;
  }
  return 0;
}
