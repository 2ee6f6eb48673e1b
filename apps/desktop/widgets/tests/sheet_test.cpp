// The widget sheet run as a process on the virtual desktop: its snapshot against a committed
// golden, the hover tint of each button kind under the scripted pointer, and scripted taps that
// reach the option rows through the runtime's press routing, above a press catcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/program_run.h"
#include "quon/gpu/testing/golden.h"
#include "quon/gpu/testing/png.h"

namespace vorlane::widgets {
namespace sheet_test {

namespace fs = std::filesystem;
using base::testing::Ran;
using quon::gpu::testing::Image;

// The sheet's window in points; at scale 1 the output has as many pixels.
constexpr uint32_t kWidth = 784, kHeight = 900;

const std::string kGoldens =
    std::string(VORLANE_SOURCE_DIR) + "/apps/desktop/widgets/tests/goldens";

// The lines the sheet prints for triggers, picks and catcher presses, in order.
std::vector<std::string> presses(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("pick ") || line.starts_with("open ") || line.starts_with("close ") ||
        line == "catcher")
      lines.push_back(line);
  return lines;
}

class Sheet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("widget_sheet_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A backdrop the window covers but for its rounded corners.
    Image backdrop{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    for (size_t i = 0; i < backdrop.rgba.size(); i += 4) {
      backdrop.rgba[i] = 40;
      backdrop.rgba[i + 1] = 70;
      backdrop.rgba[i + 2] = 130;
      backdrop.rgba[i + 3] = 255;
    }
    ASSERT_TRUE(quon::gpu::testing::write_png((dir_ / "backdrop.png").string(), backdrop));
  }

  // A run of the sheet on the virtual desktop at scale 1, snapped at its end.
  Ran run(std::vector<std::string> args, const std::string& snap) const {
    std::vector<std::string> all{"--desktop", (dir_ / "backdrop.png").string(),
                                 "--scale",   "1",
                                 "--snap",    (dir_ / snap).string()};
    all.insert(all.end(), args.begin(), args.end());
    return base::testing::run_program(WIDGET_SHEET, all, dir_);
  }
  fs::path script(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  std::optional<Image> snap(const std::string& name) const {
    return quon::gpu::testing::read_png((dir_ / name).string());
  }

  fs::path dir_;
};

TEST_F(Sheet, EveryWidgetMatchesTheGolden) {
  // The "open" scene opens the language field; two frames let the first one's layout settle.
  const Ran r = run({"--scene", "open", "--frames", "2"}, "sheet.png");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto image = snap("sheet.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, kWidth);
  ASSERT_EQ(image->height, kHeight);
  quon::gpu::testing::expect_golden(*image, kGoldens, "sheet");
}

// The buttons scene places the four kinds in 104 × 36 slots from (16, 16), 12 points apart.
struct Slot {
  const char* key;
  uint32_t x, y, w, h;
};
constexpr Slot kSlots[] = {{"btn-primary", 16, 16, 104, 36},
                           {"btn-secondary", 132, 16, 104, 36},
                           {"btn-outline", 248, 16, 104, 36},
                           {"btn-ghost", 364, 16, 104, 36}};
// The band of the output the scene draws its buttons in.
constexpr uint32_t kBandWidth = 484, kBandHeight = 68;

float luminance(const Image& im, size_t i) {
  return 0.2126f * im.rgba[i] + 0.7152f * im.rgba[i + 1] + 0.0722f * im.rgba[i + 2];
}

TEST_F(Sheet, ThePointerOverEachKindShowsItsHoverTint) {
  // First the pointer away from every button, then over each kind in turn; the band of each
  // snapshot is stacked into one picture.
  std::vector<std::string> scripts{R"({"pointer": [600, 400], "events": []})"};
  for (const Slot& s : kSlots)
    scripts.push_back(
        std::string(R"({"pointer": [600, 400], "events": [{"type": "move", "key": ")") + s.key +
        R"(", "t": 0.05}]})");
  std::vector<Image> bands;
  for (size_t k = 0; k < scripts.size(); ++k) {
    SCOPED_TRACE(k);
    const fs::path file = script("hover" + std::to_string(k) + ".json", scripts[k]);
    const Ran r = run({"--scene", "buttons", "--script", file.string(), "--frames", "12"},
                      "hover" + std::to_string(k) + ".png");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto image = snap("hover" + std::to_string(k) + ".png");
    ASSERT_TRUE(image);
    Image band{kBandWidth, kBandHeight, {}};
    for (uint32_t y = 0; y < kBandHeight; ++y) {
      const auto row = image->rgba.begin() + (size_t{y} * image->width) * 4;
      band.rgba.insert(band.rgba.end(), row, row + kBandWidth * 4);
    }
    bands.push_back(std::move(band));
  }
  // Under the pointer only the hovered button changes, and it grows lighter: every tint is
  // white or the control grey over something darker.
  for (size_t k = 1; k < bands.size(); ++k) {
    SCOPED_TRACE(kSlots[k - 1].key);
    const Slot& s = kSlots[k - 1];
    size_t changed = 0, outside = 0;
    double lighter = 0;
    for (uint32_t y = 0; y < kBandHeight; ++y)
      for (uint32_t x = 0; x < kBandWidth; ++x) {
        const size_t i = (size_t{y} * kBandWidth + x) * 4;
        const float d = luminance(bands[k], i) - luminance(bands[0], i);
        if (d == 0) continue;
        ++changed;
        lighter += d;
        if (x < s.x || x >= s.x + s.w || y < s.y || y >= s.y + s.h) ++outside;
      }
    EXPECT_GT(changed, size_t{s.w} * s.h / 2) << "the tint covers the button";
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(lighter, 0);
  }
  // The primary gradient points down: its lighter stop lies on the top edge.
  const auto at = [&](uint32_t x, uint32_t y) {
    return luminance(bands[0], (size_t{y} * kBandWidth + x) * 4);
  };
  EXPECT_GT(at(30, 22), at(30, 46) + 10);
  Image stacked{kBandWidth, kBandHeight * uint32_t(bands.size()), {}};
  for (const Image& b : bands)
    stacked.rgba.insert(stacked.rgba.end(), b.rgba.begin(), b.rgba.end());
  quon::gpu::testing::expect_golden(stacked, kGoldens, "sheet_hover");
}

TEST_F(Sheet, TapsOnTheTriggerThenARowPickThatRow) {
  // The row's handler takes the second press (the field and its trigger hear nothing of it),
  // and the pick closes the list: a third tap on the trigger opens it again.
  const fs::path file = script("pick.json", R"([{"type": "tap", "key": "sel-x-trigger", "t": 0.1},
                                                {"type": "tap", "key": "sel-x-opt1", "t": 0.5},
                                                {"type": "tap", "key": "sel-x-trigger", "t": 0.9}])");
  const Ran r = run({"--script", file.string(), "--frames", "70"}, "picked.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(presses(r.out), (std::vector<std::string>{"open sel-x", "pick sel-x 1", "open sel-x"}))
      << r.out;
}

TEST_F(Sheet, TheOpenListTakesTapsAboveThePressCatcher) {
  // The catcher, a later sibling covering the whole window, takes the taps beside the list and
  // on the trigger, which the list does not cover; the list's rows take their own.
  const fs::path file = script("catcher.json", R"([{"type": "tap", "key": "sel-c-opt2", "t": 0.1},
                                 {"type": "tap", "x": 600, "y": 500, "t": 0.4},
                                 {"type": "tap", "key": "sel-c-trigger", "t": 0.7},
                                 {"type": "tap", "key": "sel-c-opt0", "t": 1.0}])");
  const Ran r =
      run({"--scene", "catcher", "--script", file.string(), "--frames", "80"}, "catcher.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(presses(r.out),
            (std::vector<std::string>{"pick sel-c 2", "catcher", "catcher", "pick sel-c 0"}))
      << "the trigger's own handler is under the catcher" << r.out;
}

}  // namespace sheet_test
}  // namespace vorlane::widgets
