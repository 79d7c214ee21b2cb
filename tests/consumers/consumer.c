/* A program that uses the installed respack library the way a C host does. The three consumer
 * projects beside this file build it: with find_package, with pkg-config, and with add_subdirectory
 * of the source tree. run_consumers.sh runs each build:
 *
 *   consumer save FOLDER           writes the image set FOLDER/sets/hero.img with SaveImgFile
 *   consumer load PACKAGE OUTPUT   mounts PACKAGE (which must hold that set as sets\hero.img),
 *                                  loads the set from it, saves it again as OUTPUT, loads OUTPUT
 *                                  from the disk, and checks every image and value on the way
 *
 * Exits 0 when every check passed, 1 otherwise (each failure is printed). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <respack/respack.h>

#define IMAGE_COUNT 2u

static const uint32_t kValues[IMAGE_COUNT] = {7u, 1u << 31};

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "consumer: FAILED: %s\n", what);
    ++failures;
  }
}

/* The length of an image block by the rule respack.h states: 16 + height * pitch, plus
 * width * height when the kind is 2. */
static uint32_t BlockLength(const void* block) {
  uint32_t head[4];
  memcpy(head, block, sizeof head);
  return 16u + head[1] * head[2] + (head[3] == 2u ? head[0] * head[1] : 0u);
}

/* Image `index` of the set: image 0 is 3 x 2 of kind 2 (with its extra plane), image 1 is 4 x 4 of
 * kind 1. Bytes after the head follow a pattern that differs per image. */
static unsigned char* MakeImage(uint32_t index) {
  const uint32_t head[2][4] = {{3u, 2u, 8u, 2u}, {4u, 4u, 16u, 1u}};
  unsigned char* block = malloc(16u + 16u * 16u);
  uint32_t length;
  uint32_t i;
  if (block == NULL) return NULL;
  memcpy(block, head[index], sizeof head[index]);
  length = BlockLength(block);
  for (i = 16u; i < length; ++i) block[i] = (unsigned char)(i * 7u + index * 31u);
  return block;
}

/* Releases what LoadImgFile handed over. The library allocates with C++ operator new, which the
 * GNU C++ runtime serves from malloc, so on Linux a C host releases with free (README.md, "Release
 * what LoadImgFile hands over"). */
static void ReleaseSet(uint32_t count, uint32_t* values, void** images) {
  uint32_t i;
  for (i = 0; i < count; ++i) free(images[i]);
  free(images);
  free(values);
}

/* Loads the set `name` and compares it with the images MakeImage makes and with kValues. */
static void LoadAndCompare(const char* name) {
  uint32_t count = 0;
  uint32_t* values = NULL;
  void** images = NULL;
  uint32_t i;
  if (!LoadImgFile(name, &count, &values, &images)) {
    fprintf(stderr, "consumer: FAILED: LoadImgFile(\"%s\") returned 0\n", name);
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
  ReleaseSet(count, values, images);
}

static int Save(const char* folder) {
  char path[1024];
  void* images[IMAGE_COUNT];
  uint32_t i;
  snprintf(path, sizeof path, "%s/sets/hero.img", folder);
  for (i = 0; i < IMAGE_COUNT; ++i) images[i] = MakeImage(i);
  Check(images[0] != NULL && images[1] != NULL, "memory for the images");
  if (failures == 0) {
    Check(SaveImgFile(path, 0, kValues, images) == 0, "SaveImgFile refuses a set of no images");
    Check(SaveImgFile(path, IMAGE_COUNT, kValues, images) == 1, "SaveImgFile writes the set");
  }
  for (i = 0; i < IMAGE_COUNT; ++i) free(images[i]);
  return failures == 0 ? 0 : 1;
}

static int Load(const char* package, const char* output) {
  uint32_t count = 0;
  uint32_t* values = NULL;
  void** images = NULL;
  Check(AddPackage("no such folder/none.pkg") == 0, "AddPackage refuses a missing file");
  if (LoadImgFile("sets/hero.img", &count, &values, &images)) {
    Check(0, "before the mount the set is nowhere");
    ReleaseSet(count, values, images);
  }
  Check(AddPackage(package) == 1, "AddPackage mounts the package");
  /* Names match entries whatever the letter case and separator. */
  LoadAndCompare("SETS/Hero.IMG");

  /* The set once more, saved to the disk from the blocks LoadImgFile handed over. */
  if (LoadImgFile("sets\\hero.img", &count, &values, &images)) {
    Check(SaveImgFile(output, count, values, (void* const*)images) == 1,
          "SaveImgFile writes the loaded set");
    ReleaseSet(count, values, images);
    LoadAndCompare(output);
  } else {
    Check(0, "LoadImgFile finds the set a second time");
  }
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  printf("consumer: respack %s\n", RESPACK_VERSION);
#ifdef RESPACK_EXPECTED_VERSION
  /* The version the package manager reported (CMake's package version file, pkg-config). */
  Check(strcmp(RESPACK_VERSION, RESPACK_EXPECTED_VERSION) == 0,
        "the header's version is the package's version");
#endif
  if (argc == 3 && strcmp(argv[1], "save") == 0) return Save(argv[2]) || failures != 0;
  if (argc == 4 && strcmp(argv[1], "load") == 0) return Load(argv[2], argv[3]) || failures != 0;
  fputs("Usage: consumer save FOLDER | consumer load PACKAGE OUTPUT\n", stderr);
  return 2;
}
