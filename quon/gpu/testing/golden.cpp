#include "quon/gpu/testing/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace quon::gpu::testing {

void expect_golden(const Image& image, const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name + ".png";
  const char* update = std::getenv("VORLANE_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(write_png(path, image)) << "cannot write " << path;
    return;
  }
  auto golden = read_png(path);
  ASSERT_TRUE(golden) << "no golden at " << path << " (VORLANE_UPDATE_GOLDENS=1 writes it)";
  ASSERT_EQ(golden->width, image.width);
  ASSERT_EQ(golden->height, image.height);
  size_t differing = 0;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    if (std::memcmp(&image.rgba[i], &golden->rgba[i], 4) != 0 && differing++ < 3) {
      size_t px = i / 4;
      ADD_FAILURE() << name << ": pixel (" << px % image.width << ", " << px / image.width
                    << ") differs from the golden";
    }
  }
  EXPECT_EQ(differing, 0u);
  if (differing)
    (void)write_png(std::string(VORLANE_BINARY_DIR) + "/" + name + ".actual.png", image);
}

}  // namespace quon::gpu::testing
