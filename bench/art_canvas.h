// Drawing of synthetic game art for the benchmark corpus: RGBA images made of the things that
// decide how such art compresses — flat and transparent areas, gradients, filled shapes with
// outlines, and noisy texture. Deterministic: the same calls with the same random generator give
// the same pixels.
#ifndef RESPACK_BENCH_ART_CANVAS_H_
#define RESPACK_BENCH_ART_CANVAS_H_

#include <cstdint>
#include <vector>

namespace bench {

// A small, fast pseudo-random generator (splitmix64); the same seed gives the same sequence on
// every platform.
class ArtRandom {
 public:
  explicit ArtRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // A value in [0, bound); bound must be above 0.
  uint32_t Below(uint32_t bound) { return uint32_t(Next() % bound); }
  // A value in [low, high]; low must not exceed high.
  int32_t Between(int32_t low, int32_t high) {
    return low + int32_t(Below(uint32_t(high - low) + 1));
  }
  // One of `count` values of `choices`.
  template <class T>
  T Pick(const T* choices, uint32_t count) {
    return choices[Below(count)];
  }

 private:
  uint64_t state_;
};

// An RGBA colour; bytes R, G, B, A in memory.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// 1024 * sin(2 * pi * step / steps), from a table of 64 steps: the same on every platform.
int32_t Sine1024(uint32_t step, uint32_t steps);

// A random opaque colour from a limited palette of hues and shades, as hand-drawn art uses.
Rgba PaletteColour(ArtRandom& random);
// `colour` made darker (`percent` below 100) or lighter (above 100), alpha kept.
Rgba Shade(Rgba colour, int percent);

// Pixels of one image, rows of `width` RGBA pixels with no padding. Every drawing call clips to the
// canvas, so shapes may lie partly or wholly outside it.
class ArtCanvas {
 public:
  ArtCanvas(uint32_t width, uint32_t height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // width * height * 4 bytes.
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  void Fill(Rgba colour);
  // A linear gradient over the whole canvas from `from` to `to`: top to bottom, or left to right.
  void FillGradient(Rgba from, Rgba to, bool vertical);
  // The rectangle [x0, x1) x [y0, y1), flat or with a vertical gradient to `to`.
  void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgba colour);
  void FillRectGradient(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgba from, Rgba to);
  // The outline of that rectangle, `thickness` pixels wide, inside it.
  void OutlineRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, Rgba colour);
  // An ellipse centred at (cx, cy) with radii rx and ry (each at least 1), filled, and its outline
  // of `thickness` pixels inside its edge.
  void FillEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, Rgba colour);
  void OutlineEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t thickness,
                      Rgba colour);
  // Adds noise of up to +-`amplitude` to the colour channels of the opaque pixels of the rectangle
  // (alpha untouched), the texture of stone, grass or cloth.
  void AddNoise(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t amplitude,
                ArtRandom& random);

 private:
  // Clips [x0, x1) x [y0, y1) to the canvas; false when nothing is left.
  bool Clip(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const;
  void Put(uint32_t x, uint32_t y, Rgba colour);

  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace bench

#endif  // RESPACK_BENCH_ART_CANVAS_H_
