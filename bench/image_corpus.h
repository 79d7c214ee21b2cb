// A corpus of image sets that look, to a compressor, like a game's art: icons, tile sets, sprite
// animations, backgrounds and interface pieces, RGBA images from 16x16 to 512x512, a few to dozens
// per set, some sets with a value table. The sets are written with SaveImgFile into a temp folder
// and packed with MakePkg_Tool into one package, which is all that is kept.
//
// Used by the load benchmark and by the plain inflate timing program, so it depends on the library
// and the C++ standard library only.
#ifndef RESPACK_BENCH_IMAGE_CORPUS_H_
#define RESPACK_BENCH_IMAGE_CORPUS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

struct ImageCorpusOptions {
  // Sets are added until their files together hold at least this many bytes; the last set may
  // overshoot by a few MB.
  uint64_t rawBytes = 200ull * 1000 * 1000;
  // The same seed gives the same sets, byte for byte.
  uint64_t seed = 0x5EED2026;
};

// One image set of the corpus.
struct CorpusSet {
  std::string name;     // its entry name in the package, as LoadImgFile takes it
  uint32_t images = 0;  // images in the set
  uint32_t bytes = 0;   // the set file's length: the entry's size once inflated
  bool values = false;  // whether the set has a value table
};

// What a failed build says.
struct CorpusStatus {
  std::string reason;  // empty on success
  bool ok() const { return reason.empty(); }
};

class ImageCorpus {
 public:
  // Generates the sets, packs them into "corpus.pkg" in a fresh temp folder, and removes the set
  // files again, so that a name of the corpus can only be found in the package. On failure
  // `status` says why and the result is null (the temp folder is removed).
  static std::unique_ptr<ImageCorpus> Build(const ImageCorpusOptions& options,
                                            CorpusStatus* status);
  // Removes the temp folder with the package. The package must not be mapped any more.
  ~ImageCorpus();
  ImageCorpus(const ImageCorpus&) = delete;
  ImageCorpus& operator=(const ImageCorpus&) = delete;

  const std::string& package() const { return package_; }
  // Every set, in the package's directory order.
  const std::vector<CorpusSet>& sets() const { return sets_; }
  // Sum of the sets' lengths: the bytes a full pass over the package inflates.
  uint64_t raw_bytes() const { return rawBytes_; }
  // Packed bytes of all entries together.
  uint64_t packed_bytes() const { return packedBytes_; }
  uint64_t image_count() const { return imageCount_; }

 private:
  ImageCorpus() = default;

  std::string folder_;
  std::string package_;
  std::vector<CorpusSet> sets_;
  uint64_t rawBytes_ = 0;
  uint64_t packedBytes_ = 0;
  uint64_t imageCount_ = 0;
};

}  // namespace bench

#endif  // RESPACK_BENCH_IMAGE_CORPUS_H_
