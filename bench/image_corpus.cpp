#include "image_corpus.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "art_canvas.h"
#include "authoring/package_builder.h"
#include "authoring/package_tools.h"
#include "imageset/image_set_format.h"
#include "respack/respack.h"

using namespace respack;

namespace fs = std::filesystem;

namespace bench {
namespace {

// The kinds of set a game ships, each drawn its own way.
enum class SetKind { kIcons, kTiles, kSprites, kBackgrounds, kInterface };

const char* KindFolder(SetKind kind) {
  switch (kind) {
    case SetKind::kIcons:
      return "icons";
    case SetKind::kTiles:
      return "tiles";
    case SetKind::kSprites:
      return "sprites";
    case SetKind::kBackgrounds:
      return "backgrounds";
    case SetKind::kInterface:
      return "interface";
  }
  return "other";
}

// Every draw from the generator is sequenced (never two in one call's arguments, whose order the
// compiler chooses), so that the corpus is the same on every platform.

// Picks a kind: many small sets and fewer large ones, so that most bytes come from the sprite
// animations and backgrounds while most sets are small.
SetKind PickKind(ArtRandom& random) {
  const uint32_t roll = random.Below(100);
  if (roll < 25) return SetKind::kIcons;
  if (roll < 50) return SetKind::kTiles;
  if (roll < 70) return SetKind::kSprites;
  if (roll < 85) return SetKind::kBackgrounds;
  return SetKind::kInterface;
}

// The images of one set as the blocks SaveImgFile takes, with the value table when there is one.
struct SetImages {
  std::vector<std::vector<unsigned char>> blocks;
  std::vector<uint32_t> values;
};

// One image block: the head, the canvas rows, and for kind 2 a plane of one byte per pixel (here
// the coverage mask taken from the alpha channel, as a hit-test or shadow mask would be).
std::vector<unsigned char> MakeBlock(const ArtCanvas& canvas, uint32_t kind) {
  ImageRecord head;
  head.width = canvas.width();
  head.height = canvas.height();
  head.pitch = canvas.width() * 4;
  head.kind = kind;
  std::vector<unsigned char> block(ImageBlockLength(head));
  std::memcpy(block.data(), &head, sizeof(head));
  const std::vector<uint8_t>& pixels = canvas.pixels();
  std::memcpy(block.data() + kImageRecordHeadSize, pixels.data(), pixels.size());
  if (kind == kImageKindWithPlane) {
    unsigned char* plane = block.data() + kImageRecordHeadSize + pixels.size();
    const size_t count = size_t(head.width) * head.height;
    for (size_t i = 0; i < count; ++i) plane[i] = pixels[i * 4 + 3] != 0 ? 255 : 0;
  }
  return block;
}

const Rgba kTransparent{0, 0, 0, 0};
const Rgba kInk{24, 20, 28, 255};  // the dark outline colour of hand-drawn art

int32_t Scaled(uint32_t length, int percent) {
  return int32_t(length) * percent / 100;
}

// An icon: a shape on a transparent background, outlined, with a highlight and sometimes a
// texture.
void DrawIcon(ArtCanvas& canvas, ArtRandom& random) {
  canvas.Fill(kTransparent);
  const int32_t w = int32_t(canvas.width()), h = int32_t(canvas.height());
  const Rgba colour = PaletteColour(random);
  const int32_t margin = std::max(1, w / random.Between(8, 16));
  const int32_t outline = w >= 48 ? 2 : 1;
  if (random.Below(2) == 0) {
    canvas.FillEllipse(w / 2, h / 2, w / 2 - margin, h / 2 - margin, colour);
    if (random.Below(3) != 0) canvas.AddNoise(0, 0, w, h, random.Between(2, 6), random);
    canvas.OutlineEllipse(w / 2, h / 2, w / 2 - margin, h / 2 - margin, outline, kInk);
  } else {
    canvas.FillRectGradient(margin, margin, w - margin, h - margin, Shade(colour, 125),
                            Shade(colour, 70));
    if (random.Below(3) != 0) canvas.AddNoise(0, 0, w, h, random.Between(2, 6), random);
    canvas.OutlineRect(margin, margin, w - margin, h - margin, outline, kInk);
  }
  // A highlight and an emblem.
  canvas.FillEllipse(w / 3, h / 3, std::max(1, w / 10), std::max(1, h / 10), Shade(colour, 160));
  const Rgba emblem = PaletteColour(random);
  const int32_t ex = random.Between(w / 3, 2 * w / 3), ey = random.Between(h / 3, 2 * h / 3);
  canvas.FillRect(ex - w / 8, ey - h / 8, ex + w / 8, ey + h / 8, emblem);
  canvas.OutlineRect(ex - w / 8, ey - h / 8, ex + w / 8, ey + h / 8, 1, kInk);
}

// A ground tile of a tile set: an opaque base shared by the set, textured with noise or shaded
// with a gradient, with stones or a brick pattern on it.
void DrawTile(ArtCanvas& canvas, ArtRandom& random, Rgba base, int32_t texture) {
  const int32_t w = int32_t(canvas.width()), h = int32_t(canvas.height());
  if (texture > 0) {
    canvas.Fill(base);
    canvas.AddNoise(0, 0, w, h, texture, random);
  } else {
    canvas.FillGradient(Shade(base, 110), Shade(base, 85), random.Below(2) == 0);
    canvas.AddNoise(0, 0, w, h, 2, random);
  }
  switch (random.Below(3)) {
    case 0: {  // stones
      const int32_t stones = random.Between(1, 4);
      for (int32_t i = 0; i < stones; ++i) {
        const int32_t cx = random.Between(0, w), cy = random.Between(0, h);
        const int32_t rx = random.Between(2, std::max(2, w / 6));
        const int32_t ry = random.Between(2, std::max(2, h / 6));
        canvas.FillEllipse(cx, cy, rx, ry, Shade(base, 70));
        canvas.OutlineEllipse(cx, cy, rx, ry, 1, Shade(base, 45));
      }
      break;
    }
    case 1: {  // bricks
      const int32_t rows = 4, brickHeight = std::max(2, h / rows);
      for (int32_t row = 0; row < rows; ++row) {
        const int32_t shift = (row % 2) * (w / 4);
        canvas.FillRect(0, row * brickHeight, w, row * brickHeight + 1, Shade(base, 50));
        canvas.FillRect(shift, row * brickHeight, shift + 1, (row + 1) * brickHeight,
                        Shade(base, 50));
        canvas.FillRect(shift + w / 2, row * brickHeight, shift + w / 2 + 1,
                        (row + 1) * brickHeight, Shade(base, 50));
      }
      break;
    }
    default:  // plain ground
      break;
  }
}

// The look of one character, shared by every frame of its animation.
struct Character {
  Rgba body, head, limbs;
  int32_t texture;
};

// One frame of a walking animation: body, head and limbs that move with the frame number, outlined,
// on a transparent background.
void DrawSpriteFrame(ArtCanvas& canvas, ArtRandom& random, const Character& look, uint32_t frame,
                     uint32_t frames) {
  canvas.Fill(kTransparent);
  const uint32_t w = canvas.width(), h = canvas.height();
  // Whole numbers only, so that every platform draws the same frames.
  const int32_t sine = Sine1024(frame, frames);
  const int32_t bob = sine * int32_t(h) / (40 * 1024);
  const int32_t swing = sine * int32_t(w) / (8 * 1024);
  const int32_t cx = int32_t(w / 2), bodyY = Scaled(h, 55) + bob;
  const int32_t bodyRx = Scaled(w, 20), bodyRy = Scaled(h, 22);
  const int32_t outline = w >= 128 ? 2 : 1;
  // Legs, then body, then arms and head over it.
  for (int side = -1; side <= 1; side += 2) {
    const int32_t legX = cx + side * Scaled(w, 9) + side * swing / 2;
    canvas.FillRect(legX - Scaled(w, 5), bodyY, legX + Scaled(w, 5), Scaled(h, 95), look.limbs);
    canvas.OutlineRect(legX - Scaled(w, 5), bodyY, legX + Scaled(w, 5), Scaled(h, 95), outline,
                       kInk);
  }
  canvas.FillEllipse(cx, bodyY, bodyRx, bodyRy, look.body);
  // Shading: a shadowed lower part and a highlight.
  canvas.FillEllipse(cx + bodyRx / 6, bodyY + bodyRy / 4, bodyRx * 3 / 4, bodyRy * 2 / 3,
                     Shade(look.body, 80));
  canvas.FillEllipse(cx - bodyRx / 3, bodyY - bodyRy / 3, bodyRx / 4, bodyRy / 4,
                     Shade(look.body, 140));
  canvas.OutlineEllipse(cx, bodyY, bodyRx, bodyRy, outline, kInk);
  for (int side = -1; side <= 1; side += 2) {
    const int32_t armX = cx + side * (bodyRx + Scaled(w, 3)) - side * swing / 3;
    canvas.FillRect(armX - Scaled(w, 4), bodyY - Scaled(h, 15), armX + Scaled(w, 4),
                    bodyY + Scaled(h, 10), look.limbs);
    canvas.OutlineRect(armX - Scaled(w, 4), bodyY - Scaled(h, 15), armX + Scaled(w, 4),
                       bodyY + Scaled(h, 10), outline, kInk);
  }
  const int32_t headY = bodyY - bodyRy - Scaled(h, 10);
  canvas.FillEllipse(cx, headY, Scaled(w, 13), Scaled(h, 12), look.head);
  canvas.OutlineEllipse(cx, headY, Scaled(w, 13), Scaled(h, 12), outline, kInk);
  canvas.FillRect(cx + Scaled(w, 3), headY - Scaled(h, 3), cx + Scaled(w, 6), headY, kInk);  // eye
  // The painted texture of the whole figure; the background stays transparent.
  canvas.AddNoise(0, 0, int32_t(w), int32_t(h), look.texture, random);
}

// A background: a sky gradient, clouds, hills, a textured ground and a few trees.
void DrawBackground(ArtCanvas& canvas, ArtRandom& random) {
  const int32_t w = int32_t(canvas.width()), h = int32_t(canvas.height());
  const Rgba sky{uint8_t(random.Between(40, 110)), uint8_t(random.Between(100, 160)), 230, 255};
  canvas.FillGradient(sky, Rgba{230, 225, 210, 255}, true);
  canvas.AddNoise(0, 0, w, h, 1, random);  // dithering of the painted sky
  const int32_t clouds = random.Between(1, 5);
  for (int32_t i = 0; i < clouds; ++i) {
    const int32_t cx = random.Between(0, w), cy = random.Between(0, h / 3);
    const int32_t rx = random.Between(w / 16, w / 6), ry = random.Between(h / 30, h / 12);
    canvas.FillEllipse(cx, cy, rx, ry, Rgba{245, 245, 250, 255});
  }
  const Rgba hill = PaletteColour(random);
  const int32_t hills = random.Between(2, 5);
  for (int32_t i = 0; i < hills; ++i) {
    const int32_t cx = random.Between(0, w), cy = Scaled(uint32_t(h), 70);
    const int32_t rx = random.Between(w / 4, w / 2), ry = random.Between(h / 8, h / 4);
    canvas.FillEllipse(cx, cy, rx, ry, Shade(hill, 70 + 10 * i));
    canvas.AddNoise(cx - rx, cy - ry, cx + rx, cy + ry, random.Between(2, 5), random);
  }
  const Rgba ground = PaletteColour(random);
  canvas.FillRect(0, Scaled(uint32_t(h), 75), w, h, ground);
  canvas.AddNoise(0, Scaled(uint32_t(h), 75), w, h, random.Between(5, 12), random);
  const int32_t trees = random.Between(0, 6);
  for (int32_t i = 0; i < trees; ++i) {
    const int32_t x = random.Between(0, w), base = Scaled(uint32_t(h), random.Between(72, 90));
    const int32_t size = random.Between(h / 16, h / 6);
    canvas.FillRect(x - size / 6, base - size, x + size / 6, base, Rgba{90, 60, 40, 255});
    canvas.FillEllipse(x, base - size, size / 2, size / 2, Rgba{40, 120, 50, 255});
    canvas.AddNoise(x - size / 2, base - 3 * size / 2, x + size / 2, base - size / 2, 6, random);
    canvas.OutlineEllipse(x, base - size, size / 2, size / 2, 1, kInk);
  }
}

// A piece of the interface: a panel or button with a bevelled gradient face and a frame, on a
// transparent background when it has rounded ends.
void DrawInterface(ArtCanvas& canvas, ArtRandom& random, Rgba face) {
  const int32_t w = int32_t(canvas.width()), h = int32_t(canvas.height());
  canvas.Fill(kTransparent);
  const bool rounded = random.Below(2) == 0;
  const int32_t inset = rounded ? h / 2 : 0;
  canvas.FillRectGradient(inset, 0, w - inset, h, Shade(face, 130), Shade(face, 75));
  canvas.OutlineRect(inset, 0, w - inset, h, 2, kInk);
  if (rounded) {
    canvas.FillEllipse(inset, h / 2, h / 2 - 1, h / 2 - 1, face);
    canvas.FillEllipse(w - inset - 1, h / 2, h / 2 - 1, h / 2 - 1, face);
    canvas.OutlineEllipse(inset, h / 2, h / 2 - 1, h / 2 - 1, 2, kInk);
    canvas.OutlineEllipse(w - inset - 1, h / 2, h / 2 - 1, h / 2 - 1, 2, kInk);
  }
  canvas.FillRect(inset + 4, 3, w - inset - 4, 5, Shade(face, 170));  // bevel light
  if (random.Below(2) == 0) {                                         // a glyph or an inlay
    const int32_t gx = w / 2, gy = h / 2;
    canvas.FillRect(gx - w / 8, gy - h / 6, gx + w / 8, gy + h / 6, PaletteColour(random));
  }
  if (random.Below(3) != 0) canvas.AddNoise(0, 0, w, h, random.Between(1, 3), random);  // grain
}

SetImages MakeSet(SetKind kind, ArtRandom& random) {
  SetImages set;
  static const uint32_t kIconSides[] = {16, 24, 32, 48, 64};
  static const uint32_t kTileSides[] = {32, 64};
  static const uint32_t kSpriteSides[] = {64, 96, 128, 192, 256};
  static const uint32_t kBackgroundSides[] = {256, 384, 512};
  switch (kind) {
    case SetKind::kIcons: {
      const uint32_t count = uint32_t(random.Between(8, 48)), side = random.Pick(kIconSides, 5);
      for (uint32_t i = 0; i < count; ++i) {
        ArtCanvas canvas(side, side);
        DrawIcon(canvas, random);
        set.blocks.push_back(MakeBlock(canvas, 1));
      }
      break;
    }
    case SetKind::kTiles: {
      const uint32_t count = uint32_t(random.Between(16, 64)), side = random.Pick(kTileSides, 2);
      const Rgba base = PaletteColour(random);
      const int32_t texture = random.Below(4) == 0 ? 0 : random.Between(3, 12);
      for (uint32_t i = 0; i < count; ++i) {
        ArtCanvas canvas(side, side);
        DrawTile(canvas, random, base, texture);
        set.blocks.push_back(MakeBlock(canvas, 1));
      }
      break;
    }
    case SetKind::kSprites: {
      const uint32_t frames = uint32_t(random.Between(6, 32));
      const uint32_t w = random.Pick(kSpriteSides, 5), h = random.Pick(kSpriteSides, 5);
      const Character look{PaletteColour(random), PaletteColour(random), PaletteColour(random),
                           random.Between(2, 6)};
      for (uint32_t i = 0; i < frames; ++i) {
        ArtCanvas canvas(w, h);
        DrawSpriteFrame(canvas, random, look, i, frames);
        set.blocks.push_back(MakeBlock(canvas, 1));
      }
      break;
    }
    case SetKind::kBackgrounds: {
      const uint32_t count = uint32_t(random.Between(2, 4));
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t w = random.Pick(kBackgroundSides, 3), h = random.Pick(kBackgroundSides, 3);
        ArtCanvas canvas(w, h);
        DrawBackground(canvas, random);
        set.blocks.push_back(MakeBlock(canvas, 0));
      }
      break;
    }
    case SetKind::kInterface: {
      const uint32_t count = uint32_t(random.Between(4, 16));
      const Rgba face = PaletteColour(random);
      const uint32_t kind2 = random.Below(2) == 0 ? kImageKindWithPlane : 1;
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t w = random.Between(32, 256), h = random.Between(16, 128);
        ArtCanvas canvas{uint32_t(w), uint32_t(h)};
        DrawInterface(canvas, random, face);
        set.blocks.push_back(MakeBlock(canvas, kind2));
      }
      break;
    }
  }
  // Hot spots, frame times or ids: small numbers, as a game's tables hold.
  const bool values = kind != SetKind::kBackgrounds && random.Below(2) == 0;
  if (values) {
    for (size_t i = 0; i < set.blocks.size(); ++i) set.values.push_back(random.Below(200));
  }
  return set;
}

// A fresh, empty folder under the system's temporary folder.
bool MakeTempFolder(fs::path* out, std::string* reason) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    *reason = "no temporary folder: " + error.message();
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder =
        base / ("respack-corpus-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    if (fs::create_directory(folder, error)) {
      *out = folder;
      return true;
    }
  }
  *reason = "cannot create a folder under " + base.string();
  return false;
}

// Collects the names the builder packs, in directory order, and anything it leaves out.
class PackedNames : public CBuildObserver {
 public:
  void Packed(const char* name, uint32_t size, uint32_t packedSize) override {
    packed.push_back({name, size, packedSize});
  }
  void Skipped(const char* path, const char* reason) override {
    if (skipped.empty()) skipped = std::string(path) + ": " + reason;
  }

  struct Entry {
    std::string name;
    uint32_t size;
    uint32_t packedSize;
  };
  std::vector<Entry> packed;
  std::string skipped;  // the first item left out, and why
};

}  // namespace

std::unique_ptr<ImageCorpus> ImageCorpus::Build(const ImageCorpusOptions& options,
                                                CorpusStatus* status) {
  status->reason.clear();
  std::unique_ptr<ImageCorpus> corpus(new ImageCorpus());
  fs::path folder;
  if (!MakeTempFolder(&folder, &status->reason)) return nullptr;
  corpus->folder_ = folder.string();  // from here on the destructor removes it
  const fs::path source = folder / "art";
  corpus->package_ = (folder / "corpus.pkg").string();

  // Generate and save the sets, keyed by their path below the source folder as the builder spells
  // it ('\' between components).
  struct Planned {
    uint32_t images;
    uint32_t bytes;
    bool values;
  };
  std::map<std::string, Planned> planned;
  ArtRandom random(options.seed);
  uint64_t written = 0;
  std::error_code error;
  for (uint32_t index = 0; written < options.rawBytes; ++index) {
    const SetKind kind = PickKind(random);
    const SetImages set = MakeSet(kind, random);
    char file[64];
    std::snprintf(file, sizeof file, "%s_%04u.img", KindFolder(kind), index);
    const fs::path kindFolder = source / KindFolder(kind);
    fs::create_directories(kindFolder, error);
    if (error) {
      status->reason = "cannot create " + kindFolder.string() + ": " + error.message();
      return nullptr;
    }
    std::vector<void*> pointers;
    uint64_t bytes = ImageSetTableSize(uint32_t(set.blocks.size()));
    for (const std::vector<unsigned char>& block : set.blocks) {
      pointers.push_back(const_cast<unsigned char*>(block.data()));
      bytes += block.size();
    }
    if (!set.values.empty()) bytes += uint64_t(kImageSetWordSize) * set.values.size();
    const std::string path = (kindFolder / file).string();
    if (!SaveImgFile(path.c_str(), uint32_t(pointers.size()),
                     set.values.empty() ? nullptr : set.values.data(), pointers.data())) {
      status->reason = "SaveImgFile failed for " + path;
      return nullptr;
    }
    planned[std::string(KindFolder(kind)) + "\\" + file] =
        Planned{uint32_t(pointers.size()), uint32_t(bytes), !set.values.empty()};
    written += bytes;
  }

  PackedNames names;
  const std::string sourceName = source.string();
  if (!MakePkg_Tool(corpus->package_.c_str(), sourceName.c_str(), &names)) {
    status->reason = "MakePkg_Tool failed for " + corpus->package_;
    return nullptr;
  }
  if (!names.skipped.empty()) {
    status->reason = "the builder left out " + names.skipped;
    return nullptr;
  }
  // Only the package may answer for a name, so a load cannot fall back to a disk file.
  fs::remove_all(source, error);
  if (error) {
    status->reason = "cannot remove " + sourceName + ": " + error.message();
    return nullptr;
  }

  const std::string prefix = sourceName + "\\";
  for (const PackedNames::Entry& entry : names.packed) {
    if (entry.name.compare(0, prefix.size(), prefix) != 0) {
      status->reason = "unexpected entry name " + entry.name;
      return nullptr;
    }
    std::string relative = entry.name.substr(prefix.size());
    for (char& c : relative) c = c == '/' ? '\\' : c;
    const auto found = planned.find(relative);
    if (found == planned.end() || found->second.bytes != entry.size) {
      status->reason = "entry " + entry.name + " does not match the set written";
      return nullptr;
    }
    corpus->sets_.push_back(
        CorpusSet{entry.name, found->second.images, entry.size, found->second.values});
    corpus->rawBytes_ += entry.size;
    corpus->packedBytes_ += entry.packedSize;
    corpus->imageCount_ += found->second.images;
  }
  if (corpus->sets_.size() != planned.size()) {
    status->reason = "the package holds " + std::to_string(corpus->sets_.size()) + " of " +
                     std::to_string(planned.size()) + " sets";
    return nullptr;
  }
  return corpus;
}

ImageCorpus::~ImageCorpus() {
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

}  // namespace bench
