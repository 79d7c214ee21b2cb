// A one-line progress display on standard error, for long runs watched on a terminal.
#ifndef RESPACK_TOOLS_RESPACK_PROGRESS_H_
#define RESPACK_TOOLS_RESPACK_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace respack::tool {

class CProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  // Where the line's text goes, carriage returns included.
  using Output = std::function<void(const std::string& text)>;

  // Nothing is shown before the run has lasted this long, so that short runs stay quiet...
  static constexpr std::chrono::milliseconds kQuietStart{400};
  // ...and then the line is drawn at most once in this interval, however often it is offered or
  // cleared in between.
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  // Shows nothing unless `enabled` (standard error is a terminal). Draws on standard error.
  explicit CProgressLine(bool enabled);
  // For tests: takes the time from `now` and writes to `output`.
  CProgressLine(bool enabled, std::function<Clock::time_point()> now, Output output);
  ~CProgressLine() { Clear(); }
  CProgressLine(const CProgressLine&) = delete;
  CProgressLine& operator=(const CProgressLine&) = delete;

  // Offers the current state; it is drawn when the throttle allows (see above).
  void Update(const std::string& text);
  // Removes the line, so that other output can be written. The next Update that the throttle
  // allows draws it again: a clear does not restart the interval.
  void Clear();

 private:
  bool enabled_;
  std::function<Clock::time_point()> now_;
  Output output_;
  bool shown_ = false;  // the line is on the screen now
  bool drawn_ = false;  // the line has been drawn at least once
  size_t shownLength_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

// The progress text of work on `files` files of `bytes` bytes, `doneFiles` and `doneBytes` of them
// done: "12 of 40 files, 3.1 of 10.0 MiB (31%)". The share is of the bytes (of the files when
// there are no bytes).
std::string DescribeProgress(size_t doneFiles, size_t files, uint64_t doneBytes, uint64_t bytes);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_PROGRESS_H_
