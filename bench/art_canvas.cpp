/*
 * Draws deterministic RGBA art into a flat byte vector. ArtRandom supplies reproducible draws, and
 * the free helpers turn them into colours, shades and sine values. ArtCanvas reduces its
 * rectangles and ellipses to clipped fills through FillRectGradient, which writes pixels via Put,
 * while FillGradient and AddNoise write pixels directly. Ellipses are drawn row by row from exact
 * integer half-widths.
 */
#include "art_canvas.h"

#include <algorithm>
#include <cmath>

namespace bench {

// The state advances by a fixed step on each call and is then mixed, so the output depends only on
// the seed and the number of draws made.
uint64_t ArtRandom::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

// Channel arithmetic can leave the range 0 to 255; for example, 287 becomes 255 and -3 becomes 0.
uint8_t ClampByte(int32_t value) {
  return uint8_t(std::min(255, std::max(0, value)));
}

// This is a weighted average rounded down: from 0 to 255 at step 1 of 4 gives 255 * 1 / 4 = 63.
uint8_t Mix(uint8_t from, uint8_t to, uint32_t step, uint32_t steps) {
  return uint8_t((uint32_t(from) * (steps - step) + uint32_t(to) * step) / steps);
}

Rgba MixColour(Rgba from, Rgba to, uint32_t step, uint32_t steps) {
  if (steps == 0) return from;
  return Rgba{Mix(from.r, to.r, step, steps), Mix(from.g, to.g, step, steps),
              Mix(from.b, to.b, step, steps), Mix(from.a, to.a, step, steps)};
}

// The largest whole number whose square does not exceed `value`. Exact, so that the corpus comes
// out the same on every platform whatever its floating-point unit does.
uint64_t IntegerSquareRoot(uint64_t value) {
  // The double estimate can be one off for large values, so the two loops correct it to the exact
  // root.
  uint64_t root = uint64_t(std::sqrt(double(value)));
  while (root > 0 && root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

// Half the width of an ellipse of radii rx, ry at `dy` rows from its centre, rx * sqrt(1 -
// dy^2 / ry^2) rounded down; -1 outside it.
int32_t EllipseHalfWidth(int32_t rx, int32_t ry, int32_t dy) {
  if (rx <= 0 || ry <= 0 || dy < -ry || dy > ry) return -1;
  // This works in 64 bits because rx^2 * (ry^2 - dy^2) can overflow 32 bits. For example, rx 4, ry
  // 2 and dy 1 give sqrt(16 * 3) = 6, and 6 / 2 = 3.
  const uint64_t rows = uint64_t(int64_t(ry) * ry - int64_t(dy) * dy);
  return int32_t(IntegerSquareRoot(uint64_t(rx) * uint64_t(rx) * rows) / uint64_t(ry));
}

}  // namespace

int32_t Sine1024(uint32_t step, uint32_t steps) {
  static const int16_t kSine[64] = {
      0,    100,  200,  297,  392,  483,  569,  650,   724,   792,   851,   903,   946,
      980,  1004, 1019, 1024, 1019, 1004, 980,  946,   903,   851,   792,   724,   650,
      569,  483,  392,  297,  200,  100,  0,    -100,  -200,  -297,  -392,  -483,  -569,
      -650, -724, -792, -851, -903, -946, -980, -1004, -1019, -1024, -1019, -1004, -980,
      -946, -903, -851, -792, -724, -650, -569, -483,  -392,  -297,  -200,  -100};
  // Wraps the step into one period and picks one of 64 slots; for example, step 5 of 20 reads slot
  // 5 * 64 / 20 = 16.
  return steps == 0 ? 0 : kSine[uint64_t(step % steps) * 64 / steps];
}

Rgba PaletteColour(ArtRandom& random) {
  // Sixteen hues, four shades each: art drawn with a palette repeats exact colours.
  static const Rgba kHues[] = {
      {200, 40, 40, 255},   {220, 120, 30, 255},  {230, 200, 50, 255}, {120, 190, 50, 255},
      {40, 150, 60, 255},   {40, 170, 160, 255},  {50, 110, 200, 255}, {30, 50, 140, 255},
      {120, 60, 170, 255},  {200, 80, 160, 255},  {140, 90, 50, 255},  {90, 60, 40, 255},
      {200, 180, 140, 255}, {128, 128, 128, 255}, {60, 60, 70, 255},   {235, 235, 225, 255},
  };
  static const int kShades[] = {60, 85, 100, 125};
  // Sixteen hues times four shades give 64 possible colours, and each call takes two draws from
  // `random`.
  return Shade(random.Pick(kHues, 16), random.Pick(kShades, 4));
}

Rgba Shade(Rgba colour, int percent) {
  return Rgba{ClampByte(colour.r * percent / 100), ClampByte(colour.g * percent / 100),
              ClampByte(colour.b * percent / 100), colour.a};
}

ArtCanvas::ArtCanvas(uint32_t width, uint32_t height)
    : width_(width), height_(height), pixels_(size_t(width) * height * 4, 0) {}

void ArtCanvas::Put(uint32_t x, uint32_t y, Rgba colour) {
  // There is no bounds check here, so callers pass only coordinates already clipped to the canvas.
  uint8_t* pixel = &pixels_[(size_t(y) * width_ + x) * 4];
  pixel[0] = colour.r;
  pixel[1] = colour.g;
  pixel[2] = colour.b;
  pixel[3] = colour.a;
}

bool ArtCanvas::Clip(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, int32_t(width_));
  y1 = std::min(y1, int32_t(height_));
  return x0 < x1 && y0 < y1;
}

void ArtCanvas::Fill(Rgba colour) {
  FillRect(0, 0, int32_t(width_), int32_t(height_), colour);
}

void ArtCanvas::FillGradient(Rgba from, Rgba to, bool vertical) {
  for (uint32_t y = 0; y < height_; ++y) {
    for (uint32_t x = 0; x < width_; ++x) {
      // The step never reaches the count, so the last row or column stops short of `to`; with a
      // height of 4 it gets three quarters of the way.
      Put(x, y, vertical ? MixColour(from, to, y, height_) : MixColour(from, to, x, width_));
    }
  }
}

void ArtCanvas::FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgba colour) {
  FillRectGradient(x0, y0, x1, y1, colour, colour);
}

void ArtCanvas::FillRectGradient(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgba from,
                                 Rgba to) {
  // The gradient's origin and step count come from the unclipped rectangle, so clipping keeps the
  // colours of the visible part. The max(1, ...) keeps the divisor above zero.
  const int32_t top = y0;
  const uint32_t steps = uint32_t(std::max(1, y1 - y0));
  if (!Clip(x0, y0, x1, y1)) return;
  for (int32_t y = y0; y < y1; ++y) {
    const Rgba colour = MixColour(from, to, uint32_t(y - top), steps);
    for (int32_t x = x0; x < x1; ++x) Put(uint32_t(x), uint32_t(y), colour);
  }
}

void ArtCanvas::OutlineRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness,
                            Rgba colour) {
  // Draws four bands along the inside edges, and the corners are painted twice.
  FillRect(x0, y0, x1, y0 + thickness, colour);
  FillRect(x0, y1 - thickness, x1, y1, colour);
  FillRect(x0, y0, x0 + thickness, y1, colour);
  FillRect(x1 - thickness, y0, x1, y1, colour);
}

void ArtCanvas::FillEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, Rgba colour) {
  for (int32_t dy = -ry; dy <= ry; ++dy) {
    const int32_t half = EllipseHalfWidth(rx, ry, dy);
    // Each row spans 2 * half + 1 pixels centred on cx.
    FillRect(cx - half, cy + dy, cx + half + 1, cy + dy + 1, colour);
  }
}

void ArtCanvas::OutlineEllipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t thickness,
                               Rgba colour) {
  for (int32_t dy = -ry; dy <= ry; ++dy) {
    const int32_t outer = EllipseHalfWidth(rx, ry, dy);
    const int32_t inner = EllipseHalfWidth(rx - thickness, ry - thickness, dy);
    // There is no inner ellipse on this row (or the thickness reaches a radius), so the whole row
    // is outline.
    if (inner < 0) {
      FillRect(cx - outer, cy + dy, cx + outer + 1, cy + dy + 1, colour);
      continue;
    }
    // Leaves the inner span [cx - inner, cx + inner] untouched.
    FillRect(cx - outer, cy + dy, cx - inner, cy + dy + 1, colour);
    FillRect(cx + inner + 1, cy + dy, cx + outer + 1, cy + dy + 1, colour);
  }
}

void ArtCanvas::AddNoise(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t amplitude,
                         ArtRandom& random) {
  if (amplitude <= 0 || !Clip(x0, y0, x1, y1)) return;
  const uint32_t span = uint32_t(2 * amplitude + 1);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* pixel = &pixels_[(size_t(y) * width_ + uint32_t(x)) * 4];
      if (pixel[3] == 0) continue;  // transparent background stays flat
      // One draw gives the three channels' offsets: neighbouring channels move together, as
      // brightness noise in painted texture does, with a little independent colour noise.
      const uint64_t bits = random.Next();
      // The low bits give a shared offset in [-amplitude, amplitude]; for example, amplitude 3
      // gives a span of 7 and offsets from -3 to 3.
      const int32_t common = int32_t(bits % span) - amplitude;
      for (int channel = 0; channel < 3; ++channel) {
        // The bytes from bit 16 up give each channel its own offset of -1, 0 or 1.
        const int32_t own = int32_t((bits >> (16 + 8 * channel)) % 3) - 1;
        pixel[channel] = ClampByte(pixel[channel] + common + own);
      }
    }
  }
}

}  // namespace bench
