#include "progress.h"

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kQuietStart(400);
constexpr std::chrono::milliseconds kRedrawInterval(100);

}  // namespace

CProgressLine::CProgressLine(bool enabled) : enabled_(enabled), start_(Clock::now()) {}

void CProgressLine::Update(const std::string& text) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietStart) return;
  if (shown_ && now - lastDrawn_ < kRedrawInterval) return;
  std::string line = "\r" + text;
  if (text.size() < shownLength_) line.append(shownLength_ - text.size(), ' ');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
  shownLength_ = text.size();
  lastDrawn_ = now;
}

void CProgressLine::Clear() {
  if (!shown_) return;
  std::fputs(("\r" + std::string(shownLength_, ' ') + "\r").c_str(), stderr);
  std::fflush(stderr);
  shown_ = false;
  shownLength_ = 0;
}
