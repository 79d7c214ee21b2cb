// A mapping that fails says why, with the system's error as an errno value on both platforms, so
// that callers word the reason without looking at the file again.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/mapped_views.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace respack;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

struct MapCase {
  const char* name;
  const char* path;  // below the test's folder
  respack::StatusCode code;
  int osError;  // 0: none expected
};

TEST(MapFileStatusTest, EachRefusalCarriesItsReason) {
  TempDir dir;
  WriteFile(dir.File("empty.bin"), "");
  WriteFile(dir.File("folder/inside.bin"), "x");
  WriteFile(dir.File("file.bin"), "bytes");
  const MapCase cases[] = {
      {"missing", "missing.bin", respack::StatusCode::kCannotOpen, ENOENT},
      {"missing folder", "nowhere/missing.bin", respack::StatusCode::kCannotOpen, ENOENT},
#ifdef _WIN32
      // Windows refuses to open a folder as a file with "access denied".
      {"folder", "folder", respack::StatusCode::kCannotOpen, EACCES},
#else
      {"folder", "folder", respack::StatusCode::kCannotOpen, EISDIR},
#endif
      {"empty", "empty.bin", respack::StatusCode::kEmptyFile, 0},
      {"file", "file.bin", respack::StatusCode::kOk, 0},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.path);
    platform::MappedFile mapped;
    const respack::Status status = platform::MapFileReadOnly(path.c_str(), &mapped);
    EXPECT_EQ(c.code, status.code()) << status.Message();
    EXPECT_EQ(c.osError, status.osError());
    if (status.ok()) {
      EXPECT_EQ(5u, mapped.size);
    } else {
      EXPECT_EQ(path, status.subject());
      EXPECT_EQ(nullptr, mapped.data);
    }
    platform::UnmapFile(&mapped);
  }
  platform::MappedFile mapped;
  EXPECT_EQ(respack::StatusCode::kInvalidArgument,
            platform::MapFileReadOnly(nullptr, &mapped).code());
}

}  // namespace
