/*
 * Parses the N of --level as one or two decimal digits within kLeastLevel to kMostLevel; `level`
 * is written only on success.
 */
#include "level_compressor.h"

namespace respack::tool {

bool ParseLevel(const std::string& text, int& level) {
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < kLeastLevel || value > kMostLevel) return false;
  level = value;
  return true;
}

}  // namespace respack::tool
