// Writes the demo's image sets with SaveImgFile: a few sets of small generated images under the
// folder given first (these get packed), and one set under the folder given second (this one stays
// on disk only).
//
// Usage: demo-make-sets PACKED_FOLDER DISK_FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "respack/respack.h"

namespace {

// The 16-byte head of an image block, as respack.h describes it.
struct ImageHead {
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint32_t kind;
};
constexpr uint32_t kImageKindWithPlane = 2;  // the block carries an extra width * height plane

uint32_t BlockLength(const ImageHead& head) {
  return uint32_t(sizeof(ImageHead)) + head.height * head.pitch +
         (head.kind == kImageKindWithPlane ? head.width * head.height : 0);
}

struct SetPlan {
  const char* name;  // below its folder
  uint32_t count;
  uint32_t width;
  uint32_t height;
  uint32_t kind;  // 2: the block carries an extra width * height plane
  bool values;
};

const SetPlan kPackedSets[] = {
    {"icons.img", 24, 16, 16, 1, true},      {"tiles.img", 64, 32, 32, 1, false},
    {"portraits.img", 4, 128, 128, 1, true}, {"ui/buttons.img", 6, 96, 32, 2, true},
    {"ui/cursor.img", 1, 32, 32, 0, false},
};
const SetPlan kDiskSet = {"splash.img", 1, 320, 200, 2, false};

// One image block: the head, then rows of 32-bit pixels in a pattern that differs per image, then
// the extra plane for kind 2.
std::vector<unsigned char> MakeImage(const SetPlan& plan, uint32_t index) {
  ImageHead head;
  head.width = plan.width;
  head.height = plan.height;
  head.pitch = plan.width * 4;
  head.kind = plan.kind;
  std::vector<unsigned char> block(BlockLength(head));
  std::memcpy(block.data(), &head, sizeof(head));
  unsigned char* pixels = block.data() + sizeof(head);
  for (uint32_t y = 0; y < head.height; ++y) {
    for (uint32_t x = 0; x < head.width; ++x) {
      unsigned char* pixel = pixels + y * head.pitch + x * 4;
      const bool checker = ((x / 8) + (y / 8) + index) % 2 == 0;
      pixel[0] = static_cast<unsigned char>(x * 255 / head.width);
      pixel[1] = static_cast<unsigned char>(y * 255 / head.height);
      pixel[2] = static_cast<unsigned char>(checker ? 40 * index : 255 - 40 * index);
      pixel[3] = 255;
    }
  }
  if (plan.kind == kImageKindWithPlane) {
    unsigned char* plane = pixels + head.height * head.pitch;
    for (uint32_t i = 0; i < head.width * head.height; ++i) {
      plane[i] = static_cast<unsigned char>(i % head.width < head.width / 2 ? 255 : 128);
    }
  }
  return block;
}

bool WriteSet(const std::string& folder, const SetPlan& plan) {
  const std::string path = folder + "/" + plan.name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::vector<unsigned char>> blocks;
  std::vector<void*> images;
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < plan.count; ++i) {
    blocks.push_back(MakeImage(plan, i));
    values.push_back(1000 + i);
  }
  for (std::vector<unsigned char>& block : blocks) images.push_back(block.data());
  if (!SaveImgFile(path.c_str(), plan.count, plan.values ? values.data() : nullptr,
                   images.data())) {
    std::fprintf(stderr, "demo-make-sets: %s: SaveImgFile failed\n", path.c_str());
    return false;
  }
  const std::string bytes = std::to_string(std::filesystem::file_size(path));
  std::printf("  wrote %-26s %3u image%s %7s bytes\n", path.c_str(), unsigned(plan.count),
              plan.count == 1 ? ", " : "s,", bytes.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: demo-make-sets PACKED_FOLDER DISK_FOLDER\n", stderr);
    return 2;
  }
  bool ok = true;
  for (const SetPlan& plan : kPackedSets) ok = WriteSet(argv[1], plan) && ok;
  ok = WriteSet(argv[2], kDiskSet) && ok;
  return ok ? 0 : 1;
}
