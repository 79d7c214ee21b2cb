// The --level option: the library's libdeflate compressor at a level the user chooses.
#ifndef RESPACK_TOOLS_RESPACK_LEVEL_COMPRESSOR_H_
#define RESPACK_TOOLS_RESPACK_LEVEL_COMPRESSOR_H_

#include <string>

#include "authoring/level_compressor.h"

namespace respack::tool {

using authoring::CLevelCompressor;
using authoring::kLeastLevel;
using authoring::kMostLevel;

// N of --level N: a whole number from kLeastLevel to kMostLevel, digits only. False otherwise.
bool ParseLevel(const std::string& text, int& level);

}  // namespace respack::tool

#endif  // RESPACK_TOOLS_RESPACK_LEVEL_COMPRESSOR_H_
