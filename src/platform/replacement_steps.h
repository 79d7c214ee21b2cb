// The operating-system steps of a FileReplacement, implemented once per platform
// (file_replacement_posix.cpp, file_replacement_win32.cpp). Only file_replacement.cpp calls them;
// it asks the FileSystem's fault hook before each and keeps the order the header promises.
#ifndef RESPACK_PLATFORM_REPLACEMENT_STEPS_H_
#define RESPACK_PLATFORM_REPLACEMENT_STEPS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "platform/file_replacement.h"

namespace respack {

namespace platform {

namespace replacement {

// The part of a replacement's state that every platform keeps alike; each platform's State
// derives from it.
struct Paths {
  bool existed = false;   // the target was there when locked
  std::string folder;     // the target's folder, for messages and the stale-temporary search
  std::string target;     // the target's path as the system is given it
  std::string temporary;  // the temporary file's path; empty when none
};
const Paths& PathsOf(const FileReplacement::State& state);

FileReplacement::State* NewState();

// What joins a folder's path and a child's name ("/" or "\\").
extern const char kFolderSeparator[];
// Opens a handle on the folder at `path` (links on its way followed) when `parent` is null, or on
// the child `name` of the open folder `parent`, whose path is `path`, made first when `create` is
// set and nothing is there, and refused when it is a link or reparse point (ELOOP) or no folder
// (ENOTDIR). 0 with the handle in `*out`, or the errno value that says why not.
int OpenFolder(const Folder* parent, const std::string& path, const char* name, bool create,
               Folder::HandlePtr* out);

// Finds the target (`path` with its links resolved; or `name` in `folder`, no link followed),
// opens it (or, when missing, its folder) and takes the writer lock, waiting when `wait`. Refuses
// what an ordinary open for writing would refuse, and a target that is mapped.
Status Lock(FileReplacement::State& state, const char* path, const Folder* folder, const char* name,
            bool wait);
inline const std::string& TargetPath(const FileReplacement::State& state) {
  return PathsOf(state).target;
}
inline const std::string& FolderPath(const FileReplacement::State& state) {
  return PathsOf(state).folder;
}
inline bool TargetExisted(const FileReplacement::State& state) {
  return PathsOf(state).existed;
}

// Removes the temporary files in the target's folder whose writers are gone.
void RemoveStaleTemporaries(FileReplacement::State& state);

// Creates the temporary file beside the target, owner-only, and takes its writer's lock. Answers a
// descriptor of the platform's descriptor I/O (for a DescriptorFile) in `*descriptor`, which the
// caller closes; the state keeps its own hold on the file. kNoTemporaryName with the folder and
// the system's error when none can be made; `*folderRefused` is then true when the reason is that
// the folder may not be written (the in-place resort may apply).
Status CreateTemporary(FileReplacement::State& state, int* descriptor, bool* folderRefused);
inline const std::string& TemporaryPath(const FileReplacement::State& state) {
  return PathsOf(state).temporary;
}

// Copies the target's whole content into the temporary file (whose descriptor is `descriptor`,
// at its start), sharing blocks where the file system can.
Status CopyTargetInto(FileReplacement::State& state, int descriptor);

// Gives the temporary file the target's permissions, and its owner and group where the caller
// may set them; a new file gets the permissions an ordinary creation would give it.
Status MatchTarget(FileReplacement::State& state);
// kCannotOpen with EBUSY when a program holds the target mapped or open for writing.
Status CheckTargetFree(FileReplacement::State& state);
// Moves the temporary file over the target in one step, without letting go of the temporary
// first: another writer's search for stale temporaries must never find it unheld.
Status MoveIntoPlace(FileReplacement::State& state);
// Flushes the folder's names to the disk.
Status SyncFolder(FileReplacement::State& state);
// Writes `size` bytes over the target in place, after reserving the room for them, cuts it to
// that length and, when `sync`, flushes it to the disk.
Status WriteInPlace(FileReplacement::State& state, const unsigned char* data, size_t size,
                    bool sync);
// Removes the temporary file (when `remove`) and releases every lock and handle.
void Release(FileReplacement::State& state, bool remove);

}  // namespace replacement

}  // namespace platform

}  // namespace respack

#endif  // RESPACK_PLATFORM_REPLACEMENT_STEPS_H_
