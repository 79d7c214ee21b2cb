// Where the bytes of one entry of a package live: what the name index stores for each name and
// what a memory stream inflates from.
#ifndef RESPACK_PACKAGE_ENTRY_LOCATION_H_
#define RESPACK_PACKAGE_ENTRY_LOCATION_H_

#include <cstdint>

namespace respack {

class CMappedPackage;

// The reader of the package holding the entry and the entry's directory record words.
struct EntryLocation {
  CMappedPackage* reader = nullptr;
  uint32_t flags = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t packedSize = 0;
};

}  // namespace respack

#endif  // RESPACK_PACKAGE_ENTRY_LOCATION_H_
