// The save behind SaveImgFile, with the file system to save through.
#ifndef RESPACK_IMAGESET_SAVE_IMAGE_SET_H_
#define RESPACK_IMAGESET_SAVE_IMAGE_SET_H_

#include <cstdint>

#include "platform/file.h"
#include "util/status.h"

namespace respack {

// Writes the image set of `count` blocks (`images`, each starting with its 16-byte head) with the
// optional value table `values` to `path` as one whole file through `system`
// (FileSystem::SaveWholeFile): a failed save leaves the earlier file as it was, except where the
// save has to be made in place (see platform::SaveWholeFile). The arguments are checked by
// SaveImgFile before this is called. Ok when saved; kNoMemory when the tables cannot be built;
// otherwise the status of the failing step.
respack::Status SaveImageSet(const char* path, uint32_t count, const uint32_t* values,
                             void* const* images, platform::FileSystem& system);

}  // namespace respack

#endif  // RESPACK_IMAGESET_SAVE_IMAGE_SET_H_
