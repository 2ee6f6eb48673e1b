// Custom cursor images decoded and converted as Pillow does it, the cursor cache's limits and
// failures, and the OS cursor's state machine over a simulated window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "os/appkit/ns_cursor.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/platform/cursor.h"
#include "quon/platform/cursor_image.h"
#include "quon/platform/tests/one_window.h"

namespace quon::platform {
namespace cursor_test {
namespace {

using cursor::Kind;
namespace fs = std::filesystem;

// The fixtures Pillow wrote, with Pillow's own decoding of each (straight RGBA).
struct Fixtures {
  fs::path dir;
  std::map<std::string, Rgba> decoded;

  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

bool have_pillow() {
  return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

const Fixtures& fixtures() {
  static const Fixtures f = [] {
    Fixtures out;
    out.dir = fs::temp_directory_path() / ("quon-cursor-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    const std::string cmd = "/usr/bin/python3 " VORLANE_SOURCE_DIR
                            "/quon/platform/tests/cursor_oracle.py " +
                            out.dir.string();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> py(popen(cmd.c_str(), "r"), pclose);
    std::string text;
    char buf[4096];
    while (py && std::fgets(buf, sizeof buf, py.get()))
      text += buf;
    std::istringstream lines(text);
    std::string name, hex;
    uint32_t w = 0, h = 0;
    while (lines >> name >> w >> h >> hex) {
      Rgba r{{}, w, h};
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        r.pixels.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
      out.decoded[name] = std::move(r);
    }
    return out;
  }();
  return f;
}

class CursorImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_pillow()) GTEST_SKIP() << "python3 with Pillow is the oracle";
    ASSERT_EQ(fixtures().decoded.size(), 4u);
  }
};

TEST_F(CursorImages, PngJpegAndGifDecodeAsPillowDecodesThem) {
  // PNG and GIF are lossless: exact. JPEG: both decoders use an integer inverse DCT without
  // chroma subsampling here; their rounding may differ by 2 per channel.
  const std::pair<const char*, int> cases[] = {
      {"gradient.png", 0}, {"plain.jpg", 2}, {"tiles.gif", 0}};
  for (const auto& [name, tolerance] : cases) {
    const std::vector<uint8_t> bytes = fixtures().bytes(name);
    const std::expected<Rgba, std::string> got = decode_image(bytes);
    ASSERT_TRUE(got) << name << ": " << got.error();
    const Rgba& want = fixtures().decoded.at(name);
    ASSERT_EQ(got->width, want.width) << name;
    ASSERT_EQ(got->height, want.height) << name;
    ASSERT_EQ(got->pixels.size(), want.pixels.size()) << name;
    int worst = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(got->pixels[i]) - int(want.pixels[i])));
    EXPECT_LE(worst, tolerance) << name;
  }
  EXPECT_FALSE(decode_image(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'}));
}

TEST_F(CursorImages, AScaledImageIsResampledOverPremultipliedColours) {
  const std::vector<uint8_t> bytes = fixtures().bytes("gradient.png");
  // At scale 1 the 64-pixel image is a 32-pixel cursor.
  const auto got = cursor_pixels({bytes, 0, 0}, 1.0f);
  ASSERT_TRUE(got) << got.error();
  const Rgba& want = fixtures().decoded.at("resampled");
  ASSERT_EQ(got->image.width, 32u);
  ASSERT_EQ(got->image.pixels.size(), want.pixels.size());
  // Both keep 8-bit premultiplied values between the passes with their own rounding: a
  // premultiplied value may differ by 2, which unpremultiplying scales by 255 / alpha.
  for (size_t i = 0; i < want.pixels.size(); i += 4) {
    const int a = want.pixels[i + 3];
    EXPECT_NEAR(got->image.pixels[i + 3], a, 2) << i / 4;
    const double colour = a == 0 ? 255 : 2.0 * 255 / a + 1;
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got->image.pixels[i + c], want.pixels[i + c], colour) << i / 4 << " " << c;
  }
}

TEST_F(CursorImages, HotSpotsBecomePixelsInsideTheImage) {
  const std::vector<uint8_t> gif = fixtures().bytes("tiles.gif");  // 20 pixels square
  struct Case {
    float x, y;
    uint32_t px, py;
  };
  // At scale 2 the 20-pixel image stays 20 pixels.
  const Case cases[] = {{4, 4.7f, 8, 9}, {100, -5, 19, 0}};
  for (const Case& c : cases) {
    const auto got = cursor_pixels({gif, c.x, c.y}, 2.0f);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->hot_x, c.px);
    EXPECT_EQ(got->hot_y, c.py);
  }
}

TEST_F(CursorImages, TheCacheConvertsOnceReportsFailuresOnceAndKeepsThe32Newest) {
  os::sim::reset();
  CursorCache cache;
  const std::vector<uint8_t> png = fixtures().bytes("gradient.png");  // 64 x 64, hot (8, 8)
  const os::appkit::CursorRef made = cache.cursor({png, 8, 8}, 2.0f);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width, 32);
  EXPECT_EQ(made->height, 32);
  EXPECT_EQ(made->hot_x, 8) << "16 pixels at two pixels per point";
  EXPECT_EQ(cache.cursor({png, 8, 8}, 2.0f), made) << "from the cache";

  const std::vector<uint8_t> wide = fixtures().bytes("wide.png");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(cache.cursor({wide, 0, 0}, 2.0f));
  EXPECT_FALSE(cache.cursor({wide, 0, 0}, 2.0f));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quon: cursor image (" + std::to_string(wide.size()) +
                " bytes) shows the arrow instead: 300×10 px is over the 256 px limit\n");

  std::vector<std::vector<uint8_t>> small;
  for (int i = 0; i < 33; ++i)
    small.push_back(fixtures().bytes("small" + std::to_string(i) + ".png"));
  const uint64_t before = os::appkit::sim::bitmap_cursors_made();
  for (const auto& b : small)
    ASSERT_TRUE(cache.cursor({b, 0, 0}, 2.0f));
  EXPECT_EQ(cache.size(), kCursorCacheEntries);
  EXPECT_EQ(os::appkit::sim::bitmap_cursors_made(), before + 33);
  cache.cursor({small[32], 0, 0}, 2.0f);
  EXPECT_EQ(os::appkit::sim::bitmap_cursors_made(), before + 33) << "the newest stays";
  cache.cursor({small[0], 0, 0}, 2.0f);
  EXPECT_EQ(os::appkit::sim::bitmap_cursors_made(), before + 34) << "the first was evicted";

  os::appkit::sim::fail_bitmap_cursors("NSCursor refused the image");
  const std::vector<uint8_t> jpg = fixtures().bytes("plain.jpg");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(cache.cursor({jpg, 0, 0}, 2.0f));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quon: cursor image (" + std::to_string(jpg.size()) +
                " bytes) shows the arrow instead: NSCursor refused the image\n");
  os::sim::reset();
}

TEST_F(CursorImages, TheOsCursorAppliesChangesOnceAndTheArrowWhenThePointerLeaves) {
  os::sim::reset();
  const std::vector<uint8_t> png = fixtures().bytes("gradient.png");
  const auto image = cursor::Cursor::custom({png, 8, 8});
  test_window::with_window([&](os::window::Window& w) {
    namespace sim = os::window::sim;
    const auto sets = [&] { return sim::window(w.id())->cursor_sets; };
    const auto ns = w.ns_window();
    OsCursor os_cursor;
    os_cursor.apply(w, Kind::Pointer, true);
    os_cursor.apply(w, Kind::Pointer, true);
    EXPECT_EQ(sim::window(w.id())->cursor, os::window::CursorIcon::Pointer);
    EXPECT_EQ(sets(), 1u) << "the same kind again calls nothing";
    const auto now = os::window::Instant{};
    EXPECT_FALSE(os_cursor.reassert_at(now));

    os_cursor.apply(w, image, true);
    EXPECT_FALSE(ns->cursor_rects_enabled) << "a custom image shows natively";
    EXPECT_EQ(os::appkit::sim::current_cursor()->source, "bitmap");
    EXPECT_EQ(os_cursor.reassert_at(now), now + kCursorReassert);
    const uint64_t native = os::appkit::sim::cursor_set_count();
    os_cursor.apply(w, image, true);
    os_cursor.reassert();
    EXPECT_EQ(os::appkit::sim::cursor_set_count(), native + 2) << "set again, not converted";

    os_cursor.apply(w, Kind::Text, false);
    EXPECT_EQ(sim::window(w.id())->cursor, os::window::CursorIcon::Default);
    EXPECT_TRUE(ns->cursor_rects_enabled);
    EXPECT_EQ(ns->cursor_rect_invalidations, 1u);
    EXPECT_EQ(os::appkit::sim::current_cursor()->system, os::appkit::SystemCursor::Arrow);
    EXPECT_FALSE(os_cursor.current());
    const uint32_t after_leaving = sets();
    os_cursor.apply(w, Kind::Text, false);
    EXPECT_EQ(sets(), after_leaving) << "leaving again does nothing";

    os_cursor.apply(w, Kind::Hidden, true);
    ASSERT_TRUE(sim::window(w.id())->custom_cursor);
    EXPECT_EQ(sim::window(w.id())->custom_cursor->rgba, (std::vector<uint8_t>{0, 0, 0, 0}));
  });
  os::sim::reset();
}

}  // namespace
}  // namespace cursor_test
}  // namespace quon::platform
