// The resource manager singleton as the exports reach it.
#ifndef RESPACK_FRAME_GET_INSTANCE_H_
#define RESPACK_FRAME_GET_INSTANCE_H_

namespace respack {

class CPackageManager;

// The singleton; creates it with the default constructor when none exists. Null when it cannot be
// created. Safe from any number of threads: one of them creates the manager while the others wait,
// and none gets a manager whose construction has not finished.
CPackageManager* GetInstance();

}  // namespace respack

#endif  // RESPACK_FRAME_GET_INSTANCE_H_
