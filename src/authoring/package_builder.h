// Building packages from folder trees.
#ifndef RESPACK_AUTHORING_PACKAGE_BUILDER_H_
#define RESPACK_AUTHORING_PACKAGE_BUILDER_H_

#include <cstdint>

class CPackageManager;
class CPackageWriter;

// Told what a build packs and what it leaves out. Every method does nothing unless overridden.
class CBuildObserver {
 public:
  virtual ~CBuildObserver() = default;
  // A file was packed under `name`.
  virtual void Packed(const char* name, uint32_t size, uint32_t packedSize) {
    (void)name, (void)size, (void)packedSize;
  }
  // A file or folder was left out, and why.
  virtual void Skipped(const char* path, const char* reason) { (void)path, (void)reason; }
};

// Packs one disk file under the name `path`, exactly as passed. A file that cannot be read or
// compressed is left out (and reported to `observer`).
void PackPkgFile_Tool(const char* path, CPackageWriter& writer, CBuildObserver* observer = nullptr);
// Packs every file below `folder`, depth first, in the order the folder search reports them.
void PackPkgDir_Tool(const char* folder, CPackageWriter& writer,
                     CBuildObserver* observer = nullptr);
// Builds the package at `packagePath` from everything below `sourceFolder`; entry names begin with
// `sourceFolder` as spelled here, joined with '\'. True when the package was created and finished
// (files left out are reported to `observer`, not here). A source folder that cannot be searched
// is reported to `observer` and makes the result false; the package is then left closed, holding
// the header of an empty package.
bool MakePkg_Tool(const char* packagePath, const char* sourceFolder,
                  CBuildObserver* observer = nullptr);
// As PackPkgDir_Tool, and appends one tree record per item with `parentIndex` as its parent.
void PackPkgDirTree_Tool(const char* folder, CPackageWriter& writer, CPackageManager& manager,
                         int32_t parentIndex, CBuildObserver* observer = nullptr);
// As MakePkg_Tool, and rebuilds the manager's tree list from the source folder: the root record
// "<sourceFolder>\*.*" with parent -1, then one record per item in walk order (pre-order), each
// with the position of its folder's record as parent. The list is left as it was when the package
// cannot be created or the source folder cannot be searched.
bool MakePkgTree_Tool(const char* packagePath, const char* sourceFolder, CPackageManager& manager,
                      CBuildObserver* observer = nullptr);

#endif  // RESPACK_AUTHORING_PACKAGE_BUILDER_H_
