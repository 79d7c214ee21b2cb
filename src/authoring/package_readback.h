// Judging a package just written, before it replaces anything: its header and directory read back
// through the file they were written to, and checked by the package format's own check.
#ifndef RESPACK_AUTHORING_PACKAGE_READBACK_H_
#define RESPACK_AUTHORING_PACKAGE_READBACK_H_

#include "package/package_check.h"
#include "platform/file.h"
#include "util/status.h"

namespace respack {

namespace authoring {

// Reads the header and everything from the directory's offset to the end of `file` and runs the
// package check on them into `*check`. The failed read's status otherwise (kNoMemory when the
// directory cannot be held). Moves the file's position.
respack::Status ReadBackPackage(platform::File& file, PackageCheck* check);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_PACKAGE_READBACK_H_
