/* A Windows host built with mingw-w64 from the Windows kit alone: its header and its import library
 * librespack.dll.a, with respack.dll beside it at run time. kit_test.sh runs it under wine:
 *
 *   kit_host save FILE                  writes a set of two images to FILE with SaveImgFile
 *   kit_host load PACKAGE|- NAME FILE   mounts PACKAGE with AddPackage (with "-" it mounts nothing:
 *                                       package.cfg beside the host must), loads NAME, which only
 *                                       the package holds, and FILE from the disk, and checks both
 *                                       against the images `save` writes
 *
 * Everything LoadImgFile hands over is released with free: a mingw-w64 host uses msvcrt.dll, whose
 * heap the DLL allocates from. Exits 0 when every check passed, 1 otherwise (each failure printed).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <respack/respack.h>

#define IMAGE_COUNT 2u

static const uint32_t kValues[IMAGE_COUNT] = {0x12345678u, 1u << 31};

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "kit_host: FAILED: %s\n", what);
    ++failures;
  }
}

/* The block length rule of respack.h: 16 + height * pitch, plus width * height for kind 2. */
static uint32_t BlockLength(const void* block) {
  uint32_t head[4];
  memcpy(head, block, sizeof head);
  return 16u + head[1] * head[2] + (head[3] == 2u ? head[0] * head[1] : 0u);
}

/* Image 0 is 3 x 2 of kind 2, image 1 is 4 x 4 of kind 1; the bytes after the head follow a
 * pattern of their own per image. */
static unsigned char* MakeImage(uint32_t index) {
  const uint32_t head[IMAGE_COUNT][4] = {{3u, 2u, 8u, 2u}, {4u, 4u, 16u, 1u}};
  unsigned char* block = malloc(16u + 16u * 16u);
  uint32_t length, i;
  if (block == NULL) return NULL;
  memcpy(block, head[index], sizeof head[index]);
  length = BlockLength(block);
  for (i = 16u; i < length; ++i) block[i] = (unsigned char)(i * 13u + index * 101u);
  return block;
}

static void LoadAndCompare(const char* name) {
  uint32_t count = 0, i;
  uint32_t* values = NULL;
  void** images = NULL;
  if (!LoadImgFile(name, &count, &values, &images)) {
    fprintf(stderr, "kit_host: FAILED: LoadImgFile(\"%s\") returned 0\n", name);
    ++failures;
    return;
  }
  Check(count == IMAGE_COUNT, "the loaded set has as many images as were saved");
  Check(values != NULL && memcmp(values, kValues, sizeof kValues) == 0,
        "the loaded set has the values that were saved");
  for (i = 0; i < count && i < IMAGE_COUNT; ++i) {
    unsigned char* expected = MakeImage(i);
    Check(expected != NULL && memcmp(images[i], expected, BlockLength(expected)) == 0,
          "a loaded image is byte-equal to the saved one");
    free(expected);
  }
  for (i = 0; i < count; ++i) free(images[i]);
  free(images);
  free(values);
  printf("kit_host: %s: %u images\n", name, (unsigned)count);
}

static void Save(const char* file) {
  void* images[IMAGE_COUNT];
  uint32_t i;
  for (i = 0; i < IMAGE_COUNT; ++i) images[i] = MakeImage(i);
  Check(images[0] != NULL && images[1] != NULL, "memory for the images");
  if (failures == 0) Check(SaveImgFile(file, IMAGE_COUNT, kValues, images) == 1, "SaveImgFile");
  for (i = 0; i < IMAGE_COUNT; ++i) free(images[i]);
}

static void Load(const char* package, const char* name, const char* file) {
  if (strcmp(package, "-") != 0) Check(AddPackage(package) == 1, "AddPackage mounts the package");
  LoadAndCompare(name);
  LoadAndCompare(file);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "save") == 0) {
    Save(argv[2]);
  } else if (argc == 5 && strcmp(argv[1], "load") == 0) {
    Load(argv[2], argv[3], argv[4]);
  } else {
    fputs("Usage: kit_host save FILE | kit_host load PACKAGE|- NAME FILE\n", stderr);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
