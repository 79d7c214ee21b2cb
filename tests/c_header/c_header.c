/* respack.h compiled as strict C, as a C host compiles it, and its version macros checked: the
 * text RESPACK_VERSION must spell the three numbers, and must be the version the build read from
 * the header for the project (RESPACK_PROJECT_VERSION, given by the build). */
#include <stdio.h>
#include <string.h>

#include "respack/respack.h"

/* Each typedef names the type of its function, so a host can keep a looked-up function in it. */
static AddPackageFunction addPackage = 0;
static LoadImgFileFunction loadImgFile = 0;
static SaveImgFileFunction saveImgFile = 0;

int main(void) {
  char spelled[64];
  int failures = 0;
  snprintf(spelled, sizeof spelled, "%d.%d.%d", RESPACK_VERSION_MAJOR, RESPACK_VERSION_MINOR,
           RESPACK_VERSION_PATCH);
  if (strcmp(RESPACK_VERSION, spelled) != 0) {
    fprintf(stderr, "RESPACK_VERSION is \"%s\", the numbers spell \"%s\"\n", RESPACK_VERSION,
            spelled);
    ++failures;
  }
  if (strcmp(RESPACK_VERSION, RESPACK_PROJECT_VERSION) != 0) {
    fprintf(stderr, "RESPACK_VERSION is \"%s\", the project version is \"%s\"\n", RESPACK_VERSION,
            RESPACK_PROJECT_VERSION);
    ++failures;
  }
  if (addPackage != 0 || loadImgFile != 0 || saveImgFile != 0) ++failures;
  if (failures == 0) printf("respack.h as C: version %s\n", RESPACK_VERSION);
  return failures == 0 ? 0 : 1;
}
