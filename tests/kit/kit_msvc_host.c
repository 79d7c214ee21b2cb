/* A Windows host linked the way Microsoft's tools link: compiled by clang for i686-pc-windows-msvc
 * and linked by lld-link with the Windows kit's respack.lib, the import library for Microsoft's
 * linker, and no C runtime at all (so nothing of mingw-w64 takes part). kit_test.sh builds it and
 * runs it under wine in a folder that holds respack.dll, kit.pkg (whose entry sets\hero.img is the
 * set) and loose/hero.img (the same set on the disk).
 *
 * It mounts kit.pkg, loads SETS/HERO.IMG from it and loose/hero.img from the disk, checks that the
 * two sets are equal, and releases every block with msvcrt.dll's free, looked up as
 * README-windows.txt tells a host whose C runtime is not msvcrt.dll. Its exit code is 0 when every
 * check passed, else the number of the first check that failed. */
#include <respack/respack.h>

/* The three kernel32 functions it needs, declared here: the test has no Windows SDK. */
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

typedef void(__cdecl* CrtFree)(void*);

static uint32_t BlockLength(const unsigned char* block) {
  const uint32_t* head = (const uint32_t*)block;
  return 16u + head[1] * head[2] + (head[3] == 2u ? head[0] * head[1] : 0u);
}

static unsigned Run(void) {
  CrtFree releaseBlock;
  uint32_t packedCount = 0, diskCount = 0, i, j;
  uint32_t* packedValues = 0;
  uint32_t* diskValues = 0;
  void** packedImages = 0;
  void** diskImages = 0;

  if (!AddPackage("kit.pkg")) return 1;
  if (!LoadImgFile("SETS/HERO.IMG", &packedCount, &packedValues, &packedImages)) return 2;
  if (!LoadImgFile("loose/hero.img", &diskCount, &diskValues, &diskImages)) return 3;
  if (packedCount != 2 || diskCount != packedCount) return 4;
  if (packedValues == 0 || diskValues == 0) return 5;
  for (i = 0; i < packedCount; ++i) {
    const unsigned char* packed = (const unsigned char*)packedImages[i];
    const unsigned char* disk = (const unsigned char*)diskImages[i];
    uint32_t length = BlockLength(disk);
    if (packedValues[i] != diskValues[i]) return 6;
    if (BlockLength(packed) != length) return 7;
    for (j = 0; j < length; ++j) {
      if (packed[j] != disk[j]) return 8;
    }
  }
  /* The first image is 3 x 2 of kind 2 (kit_host.c writes the set). */
  if (((const uint32_t*)packedImages[0])[0] != 3u || ((const uint32_t*)packedImages[0])[3] != 2u) {
    return 9;
  }

  releaseBlock = (CrtFree)GetProcAddress(GetModuleHandleA("msvcrt.dll"), "free");
  if (releaseBlock == 0) return 10;
  for (i = 0; i < packedCount; ++i) {
    releaseBlock(packedImages[i]);
    releaseBlock(diskImages[i]);
  }
  releaseBlock(packedImages);
  releaseBlock(diskImages);
  releaseBlock(packedValues);
  releaseBlock(diskValues);
  return 0;
}

/* The entry point (lld-link /entry:KitEntry): there is no C runtime to call a main. */
void KitEntry(void) {
  ExitProcess(Run());
}
