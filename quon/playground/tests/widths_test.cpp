// Column widths: the bounds of set_widths, the clamp against the window, the drag rule, and the
// stored widths read and written through the preference file under QUON_PREFS_DIR.
#include "quon/playground/widths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "quon/platform/prefs.h"

namespace quon::playground {
namespace widths_test {
namespace {

TEST(PlaygroundWidths, SetWidthsTakesFinitePositiveValuesClampedAndRounded) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float sidebar, side, want_sidebar, want_side;
  };
  const Case cases[] = {
      {900, 1000, 520, 560},    {10, 10, 150, 180},          {0, -3, 200, 264},
      {inf, nan, 200, 264},     {210.5f, 300.49f, 211, 300},  // halves away from zero
      {-inf, 270.5f, 200, 271},
  };
  for (const Case& c : cases) {
    Controls controls;
    controls.set_widths(c.sidebar, c.side);
    EXPECT_EQ(controls.sidebar_w, c.want_sidebar) << c.sidebar;
    EXPECT_EQ(controls.side_w, c.want_side) << c.side;
  }
}

TEST(PlaygroundWidths, TheSideColumnYieldsFirstThenTheSidebarTakesWhatIsLeft) {
  struct Case {
    float sidebar, side, window, want_sidebar, want_side;
  };
  const Case cases[] = {
      // 600 - 150 - 200 - 2 = 248 for the side; 600 - 248 - 202 = 150 for the sidebar.
      {300, 300, 600, 150, 248},
      {200, 264, 1200, 200, 264},
      // Too narrow for the minimums: each keeps its own minimum.
      {300, 300, 300, 150, 180},
      // Wide: only the columns' own bounds hold.
      {700, 700, 3000, 520, 560},
  };
  for (const Case& c : cases)
    EXPECT_EQ(widths::clamp_pair(c.sidebar, c.side, c.window),
              (std::pair<float, float>{c.want_sidebar, c.want_side}))
        << c.window;
}

TEST(PlaygroundWidths, EdgeDragsMoveFromTheRememberedWidthWithinTheRoomLeft) {
  Controls controls;  // 200 and 264
  using widths::Edge;
  // Window 900: the sidebar may reach 900 - 264 - 202 = 434, the side 900 - 200 - 202 = 498.
  EXPECT_EQ(widths::dragged(Edge::Sidebar, 200, 40.4f, controls, 900), 240);
  EXPECT_EQ(widths::dragged(Edge::Sidebar, 200, 400, controls, 900), 434);
  EXPECT_EQ(widths::dragged(Edge::Sidebar, 200, -100, controls, 900), 150);
  EXPECT_EQ(widths::dragged(Edge::Side, 264, -30, controls, 900), 294) << "leftwards widens";
  EXPECT_EQ(widths::dragged(Edge::Side, 264, -400, controls, 900), 498);
  EXPECT_EQ(widths::dragged(Edge::Side, 264, 200, controls, 900), 180);
}

class StoredWidths : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / "playground_widths_prefs";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("QUON_PREFS_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUON_PREFS_DIR");
    std::filesystem::remove_all(dir_);
  }
  nlohmann::json file() const {
    const std::optional<std::filesystem::path> path = platform::Prefs::open("dev.test.pg").path();
    std::ifstream in(*path);
    if (!in) return nlohmann::json::object();
    return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::filesystem::path dir_;
};

TEST_F(StoredWidths, AStoredWidthLoadsClampedAndOneNearItsDefaultIsRemoved) {
  auto [load, save] = Widths::prefs("dev.test.pg");
  EXPECT_EQ(load(), (std::pair<float, float>{200, 264})) << "nothing stored yet";
  (*save)(900, 300);
  EXPECT_EQ(file(),
            nlohmann::json::parse(R"({"playground_sidebar_w": 900, "playground_side_w": 300})"));
  Controls controls;
  auto [again, unused] = Widths::prefs("dev.test.pg");
  const auto [sidebar, side] = again();
  controls.set_widths(sidebar, side);
  EXPECT_EQ(controls.sidebar_w, 520) << "900 is past the sidebar's bound";
  EXPECT_EQ(controls.side_w, 300);

  (*save)(200.3f, 264);
  EXPECT_EQ(file(), nlohmann::json::object()) << "both within 0.5 of their defaults";
  (*save)(201, 264);
  EXPECT_EQ(file(), nlohmann::json::parse(R"({"playground_sidebar_w": 201})"));

  // A value that is not a number counts as absent.
  platform::Prefs prefs = platform::Prefs::open("dev.test.pg");
  ASSERT_TRUE(prefs.remove("playground_sidebar_w"));
  std::ofstream(*prefs.path()) << R"({"playground_sidebar_w": "wide", "playground_side_w": -5})";
  auto [odd, unused2] = Widths::prefs("dev.test.pg");
  const auto [odd_sidebar, odd_side] = odd();
  EXPECT_EQ(odd_sidebar, 200);
  Controls kept;
  kept.set_widths(odd_sidebar, odd_side);
  EXPECT_EQ(kept.side_w, 264) << "a stored negative leaves the default";
}

TEST(PlaygroundWidths, SaveWidthsHandsBothWidthsToTheSaver) {
  Controls controls;
  controls.save_widths();  // no saver: nothing happens
  std::vector<std::pair<float, float>> saved;
  controls.width_saver = std::make_shared<std::function<void(float, float)>>(
      [&saved](float a, float b) { saved.emplace_back(a, b); });
  controls.set_widths(300, 200);
  controls.save_widths();
  EXPECT_EQ(saved, (std::vector<std::pair<float, float>>{{300, 200}}));
}

}  // namespace
}  // namespace widths_test
}  // namespace quon::playground
