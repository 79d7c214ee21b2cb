#include "progress.h"

#include <cstdio>
#include <utility>

namespace respack::tool {

constexpr std::chrono::milliseconds CProgressLine::kQuietStart;
constexpr std::chrono::milliseconds CProgressLine::kRedrawInterval;

namespace {

void WriteToStandardError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// Tenths of a MiB, e.g. "3.1".
std::string Mebibytes(uint64_t bytes) {
  const uint64_t tenths = (bytes * 10 + (1u << 19)) >> 20;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

CProgressLine::CProgressLine(bool enabled)
    : CProgressLine(enabled, &Clock::now, &WriteToStandardError) {}

CProgressLine::CProgressLine(bool enabled, std::function<Clock::time_point()> now, Output output)
    : enabled_(enabled), now_(std::move(now)), output_(std::move(output)), start_(now_()) {}

void CProgressLine::Update(const std::string& text) {
  if (!enabled_) return;
  const Clock::time_point now = now_();
  if (now - start_ < kQuietStart) return;
  // The interval runs from the last drawing, not from the last clear: a run that prints a line per
  // file clears the progress line for every file and must not redraw it every time.
  if (drawn_ && now - lastDrawn_ < kRedrawInterval) return;
  std::string line = "\r" + text;
  if (text.size() < shownLength_) line.append(shownLength_ - text.size(), ' ');
  output_(line);
  shown_ = true;
  drawn_ = true;
  shownLength_ = text.size();
  lastDrawn_ = now;
}

void CProgressLine::Clear() {
  if (!shown_) return;
  output_("\r" + std::string(shownLength_, ' ') + "\r");
  shown_ = false;
  shownLength_ = 0;
}

std::string DescribeProgress(size_t doneFiles, size_t files, uint64_t doneBytes, uint64_t bytes) {
  const uint64_t percent = bytes > 0   ? doneBytes * 100 / bytes
                           : files > 0 ? uint64_t(doneFiles) * 100 / files
                                       : 100;
  return std::to_string(doneFiles) + " of " + std::to_string(files) + " files, " +
         Mebibytes(doneBytes) + " of " + Mebibytes(bytes) + " MiB (" +
         std::to_string(percent > 100 ? 100 : percent) + "%)";
}

}  // namespace respack::tool
