/* respack: one process-wide view of a program's resource files.
 *
 * A host mounts package files with AddPackage and reads image-set resources with LoadImgFile, which
 * finds a resource in the mounted packages first and on disk second. SaveImgFile writes an
 * image-set file to disk. When the library is loaded it mounts the packages named in "package.cfg"
 * beside the host executable; when it is unloaded every package is closed.
 *
 * Every function returns 1 on success and 0 on failure. docs/format.md describes the package and
 * image-set files byte for byte.
 *
 * Threads. The three functions may be called from any number of threads at once, in any mix:
 * - Mounting and loading do not block each other for longer than a name lookup. Inflating and
 *   copying a set, and reading and writing files, run on the calling thread with no lock held, so
 *   loads on several threads use several cores.
 * - A load that runs while AddPackage mounts a package sees every name of that package or none of
 *   them: it delivers a set as it was before the mount or as the mount made it, whole, never a mix.
 *   A load that starts after AddPackage has returned sees the package. Mounts from several threads
 *   run one after another, in the order they get in.
 * - Any number of threads may load at once. Up to 10 loads from mounted packages and 10 loads
 *   from disk run at the same moment, each holding one of the library's streams of that kind until
 *   it returns; a load that finds all 10 of its kind busy waits, using no processor time, until
 *   another load gives one back, and then goes on exactly as it would have alone. So a load never
 *   fails or changes source because other threads are loading: a name that a mounted package holds
 *   is always read from the package, also when a file of that path exists on disk, and a load
 *   returns 0 only when it would on a single thread. A load holds no stream while it waits, so
 *   loads cannot deadlock one another.
 * - SaveImgFile uses no stream and takes no lock; saves run fully in parallel with each other and
 *   with loads. A save replaces its file only once the whole set is written; which of two calls on
 *   the same path at the same moment comes first is up to the file system.
 * - The library's start (reading "package.cfg" and mounting what it names) is finished before any
 *   function proceeds. Unloading the library while a call is still running is the host's error,
 *   as with any shared library.
 */
#ifndef RESPACK_RESPACK_H_
#define RESPACK_RESPACK_H_

#include <stdint.h>

/* The version of this header and of the library built with it. These three lines are the one place
 * the version is written: the build reads them for the project version, the shared library's file
 * name (librespack.so.MAJOR) and the installed package files. RESPACK_VERSION is the text
 * "MAJOR.MINOR.PATCH". */
#define RESPACK_VERSION_MAJOR 0
#define RESPACK_VERSION_MINOR 1
#define RESPACK_VERSION_PATCH 0
#define RESPACK_VERSION_TEXT_(x) #x
#define RESPACK_VERSION_TEXT(x) RESPACK_VERSION_TEXT_(x)
#define RESPACK_VERSION                       \
  RESPACK_VERSION_TEXT(RESPACK_VERSION_MAJOR) \
  "." RESPACK_VERSION_TEXT(RESPACK_VERSION_MINOR) "." RESPACK_VERSION_TEXT(RESPACK_VERSION_PATCH)

#if defined(_WIN32)
#define RESPACK_CALL __cdecl
#else
#define RESPACK_CALL
#endif

#if defined(RESPACK_BUILDING_LIBRARY)
#if defined(_WIN32)
#define RESPACK_API
#else
#define RESPACK_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define RESPACK_API __declspec(dllimport)
#else
#define RESPACK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Mounts the package file at `path`. Its entries take over every name that an earlier package
 * holds. Returns 0 when the file cannot be opened, or when `path` is null. */
RESPACK_API unsigned char RESPACK_CALL AddPackage(const char* path);

/* Reads the image set named `path`: the entry of a mounted package whose name matches it (letter
 * case of A-Z and either separator ignored), or else the file at that path. On success: *count
 * receives the number of images; *values receives the per-image value table when the set has one
 * (left untouched otherwise); *images receives an array of *count pointers, one block per image.
 * Every array and block is allocated with C++ operator new and belongs to the caller: a C++ host
 * releases each with operator delete; README.md says how a C host releases them on each platform.
 * On failure nothing is written and nothing is left allocated. */
RESPACK_API unsigned char RESPACK_CALL LoadImgFile(const char* path, uint32_t* count,
                                                   uint32_t** values, void*** images);

/* Writes an image set of `count` images to the file at `path`, replacing any file there only when
 * the whole set was written. `values` is a table of `count` values, or null for none. Each of
 * images[0 .. count-1] points at an image block: a 16-byte head of four 32-bit words (width,
 * height, pitch, kind) followed by the image bytes; the block's length is 16 + height * pitch, plus
 * width * height when kind is 2. */
RESPACK_API unsigned char RESPACK_CALL SaveImgFile(const char* path, uint32_t count,
                                                   const uint32_t* values, void* const* images);

/* Types of the three functions, for hosts that look them up at run time. */
typedef unsigned char(RESPACK_CALL* AddPackageFunction)(const char*);
typedef unsigned char(RESPACK_CALL* LoadImgFileFunction)(const char*, uint32_t*, uint32_t**,
                                                         void***);
typedef unsigned char(RESPACK_CALL* SaveImgFileFunction)(const char*, uint32_t, const uint32_t*,
                                                         void* const*);

#ifdef __cplusplus
}
#endif

#endif /* RESPACK_RESPACK_H_ */
