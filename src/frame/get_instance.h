// The resource manager singleton as the exports reach it.
#ifndef RESPACK_FRAME_GET_INSTANCE_H_
#define RESPACK_FRAME_GET_INSTANCE_H_

namespace respack {

class CPackageManager;

// The process's manager, through which every export reaches it: the published one, created with
// the default constructor when there is none (CPackageManager::InstanceOrCreate). Null when it
// cannot be created; the next call tries again. Safe from any number of threads: one of them
// creates the manager while the others wait, and none gets a manager whose construction has not
// finished.
CPackageManager* GetInstance();

}  // namespace respack

#endif  // RESPACK_FRAME_GET_INSTANCE_H_
