// The image cache: shared images by key, the weak map's sweep, workers, wakes and keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "base/blake3.h"
#include "base/testing/eventually.h"
#include "base/testing/temp_dir.h"
#include "quon/element/live.h"
#include "quon/media/image_cache.h"
#include "quon/media/tests/oracle.h"

namespace quon::media {
namespace {

using image::Rgba;

image::ImageSource rgba(uint32_t w, uint32_t h, uint8_t v = 200) {
  return Rgba{w, h, std::make_shared<const std::vector<uint8_t>>(size_t{w} * h * 4, v)};
}

ImageKey key(uint8_t n) {
  ImageKey k{};
  k[0] = n;
  return k;
}

TEST(ImageCache, OneKeyHeldSomewhereIsOneImage) {
  std::atomic<int> wakes{0};
  ImageCache cache([&] { ++wakes; }, 2);
  std::optional<Image> a = cache.request(key(1), rgba(4, 2));
  const Image b = cache.request(key(1), rgba(8, 8));  // dropped unused: the image is alive
  EXPECT_EQ(a->state(), b.state());
  EXPECT_EQ(a->wait().value(), (std::pair<uint32_t, uint32_t>{4, 2}));
  // The pixels are filled before the result, and both before the wake.
  ASSERT_TRUE(base::testing::eventually([&] { return wakes.load() == 1; }));
  EXPECT_EQ(pixels_size(a->pixels()), (std::pair<uint32_t, uint32_t>{4, 2}));
  EXPECT_EQ(signature(a->pixels()).second, 1u);
  EXPECT_EQ(cache.entries(), 1u);
}

TEST(ImageCache, AKeyWhoseImageWentIsDecodedAgainAndSweptOnAMiss) {
  ImageCache cache([] {}, 1);
  std::weak_ptr<image::State> first;
  {
    const Image a = cache.request(key(1), rgba(4, 2));
    a.wait();
    first = a.state();
  }
  // The worker lets go of its job after the wake.
  ASSERT_TRUE(base::testing::eventually([&] { return first.expired(); }));
  EXPECT_EQ(cache.entries(), 1u);  // dead, until a miss sweeps it
  const Image other = cache.request(key(2), rgba(1, 1));
  EXPECT_EQ(cache.entries(), 1u);
  const Image again = cache.request(key(1), rgba(2, 2));
  EXPECT_EQ(again.wait().value(), (std::pair<uint32_t, uint32_t>{2, 2}));
  EXPECT_EQ(cache.entries(), 2u);
}

// The one worker is held on a job that reads a FIFO while the next job's pixels are watched:
// when they change, the next image's result must not be set yet, so that a thread that waited
// for it (the app's set-up) finds the pixels filled.
TEST(ImageCache, AnImageWaitedForHasItsPixelsFilled) {
  base::testing::TempDir dir("quon-image-fifo-");
  const std::string fifo = (dir.path() / "gate").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ImageCache cache([] {}, 1);
  const Image gate = cache.request(key(1), image::Path{0, fifo});
  const Image next = cache.request(key(2), rgba(2, 2));
  std::atomic<int> settled_at_fill{-1};
  const auto wake =
      element::live::Wake::make([&] { settled_at_fill = next.state()->settled() ? 1 : 0; });
  const auto subscription = next.pixels().source->subscribe(wake);
  {
    // Opening the FIFO lets the worker's read through; closing it ends the read empty.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
  }
  EXPECT_FALSE(gate.wait().has_value());
  EXPECT_EQ(next.wait().value(), (std::pair<uint32_t, uint32_t>{2, 2}));
  EXPECT_EQ(pixels_size(next.pixels()), (std::pair<uint32_t, uint32_t>{2, 2}));
  EXPECT_EQ(settled_at_fill.load(), 0) << "the result was set before the pixels were filled";
}

TEST(ImageCache, FailuresAreFinalMessages) {
  ImageCache cache([] {}, 1);
  Image bad = cache.request(key(9), rgba(0, 3));
  EXPECT_EQ(bad.wait().error(), "RGBA image dimensions or byte length are invalid");
  EXPECT_EQ(pixels_size(bad.pixels()), (std::pair<uint32_t, uint32_t>{0, 0}));
  // The failed image is alive: the same key gives it back, however good the new source.
  EXPECT_EQ(cache.request(key(9), rgba(2, 2)).wait().error(),
            "RGBA image dimensions or byte length are invalid");
}

TEST(ImageCache, SvgRequestsUseTheIconPixelSize) {
  ImageCache cache([] {}, 1);
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'><rect width='8' "
      "height='4'/></svg>";
  EXPECT_EQ(cache.request_svg(svg, 20, 2).wait().value(), (std::pair<uint32_t, uint32_t>{40, 20}));
  struct Case {
    float size, scale;
    uint32_t pixels;
  } cases[] = {{20, 2, 40},      {0.1f, 1, 1}, {600, 2, 1024},
               {INFINITY, 1, 1}, {NAN, 2, 1},  {1e30f, 1e30f, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(image::icon_pixels(c.size, c.scale), c.pixels) << c.size << " x " << c.scale;
}

TEST(ImageCache, WorkersFollowTheCoresUpToFour) {
  EXPECT_EQ(image::worker_count(8), 4u);
  EXPECT_EQ(image::worker_count(2), 2u);
  EXPECT_EQ(image::worker_count(0), 1u);
  EXPECT_EQ(ImageCache([] {}, 8).workers(), 4u);
  EXPECT_EQ(ImageCache([] {}, 2).workers(), 2u);
}

TEST(ImageCache, QueuedJobsAreDecodedBeforeTheWorkersEnd) {
  std::vector<Image> images;
  std::atomic<int> wakes{0};
  {
    ImageCache cache([&] { ++wakes; }, 1);
    for (uint8_t i = 0; i < 16; ++i)
      images.push_back(cache.request(key(i), rgba(64, 64)));
  }
  EXPECT_EQ(wakes.load(), 16);
  for (const Image& im : images)
    EXPECT_EQ(im.wait().value(), (std::pair<uint32_t, uint32_t>{64, 64}));
}

TEST(ImageKeys, EqualBlake3OfTheByteLayouts) {
  if (!testing::have_program("b3sum")) GTEST_SKIP() << "b3sum is the oracle";
  base::testing::TempDir dir;
  const std::string text = "<svg/>";
  std::string svg_layout =
      std::string("quon-svg", 8) + '\0' + std::string("\x40\x00\x00\x00", 4) + text;
  std::string encoded_layout = std::string("quon-encoded", 12) + '\0' + "\x89PNG bytes";
  const auto b3 = [&](const std::string& bytes) {
    const auto path = dir / "bytes";
    testing::write_bytes(path, {bytes.begin(), bytes.end()});
    return testing::run("b3sum --no-names '" + path.string() + "'").substr(0, 64);
  };
  const std::string png = "\x89PNG bytes";
  EXPECT_EQ(base::hex(svg_key(text, 64)), b3(svg_layout));
  EXPECT_EQ(base::hex(encoded_key({reinterpret_cast<const uint8_t*>(png.data()), png.size()})),
            b3(encoded_layout));
}

}  // namespace
}  // namespace quon::media
