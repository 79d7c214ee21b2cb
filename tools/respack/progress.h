// A one-line progress display on standard error, for long runs watched on a terminal.
#ifndef RESPACK_TOOLS_RESPACK_PROGRESS_H_
#define RESPACK_TOOLS_RESPACK_PROGRESS_H_

#include <chrono>
#include <string>

class CProgressLine {
 public:
  // Shows nothing unless `enabled` (standard error is a terminal).
  explicit CProgressLine(bool enabled);
  ~CProgressLine() { Clear(); }
  CProgressLine(const CProgressLine&) = delete;
  CProgressLine& operator=(const CProgressLine&) = delete;

  // Offers the current state. It is drawn only once the run has lasted a moment, so that short
  // runs stay quiet, and then at most a few times a second.
  void Update(const std::string& text);
  // Removes the line, so that other output can be written; the next Update draws it again.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  size_t shownLength_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
};

#endif  // RESPACK_TOOLS_RESPACK_PROGRESS_H_
