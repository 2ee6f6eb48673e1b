// Display entries of a tooling script: frames, scales, ids and primary flags, and the first
// failing entry's message.
#include "quon/runtime/commit/script_displays.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quon::runtime::script {
namespace {

// Reads every entry until the first failure, as the script reader does.
struct Read {
  std::vector<Display> displays;
  std::optional<std::string> error;
};
Read read_all(const std::string& text, double default_scale = 2) {
  const nlohmann::json array = nlohmann::json::parse(text);
  DisplayReader reader;
  reader.array = &array;
  reader.default_scale = default_scale;
  Read out;
  while (std::optional<Display> d = displays(reader))
    out.displays.push_back(*d);
  out.error = *reader.error;
  return out;
}

TEST(ScriptDisplays, FrameAloneTakesTheDefaults) {
  const Read r = read_all(R"([{"frame": [0, 0, 1440, 900]}])");
  ASSERT_EQ(r.displays.size(), 1u);
  const Display& d = r.displays[0];
  EXPECT_EQ(d.width, 1440);
  EXPECT_EQ(d.height, 900);
  EXPECT_EQ(d.scale, 2);
  EXPECT_EQ(d.id, 1u);
  EXPECT_FALSE(d.primary);
  EXPECT_FALSE(r.error);
}

TEST(ScriptDisplays, FirstFailingEntryStopsWithItsMessage) {
  const std::string frame1 = "script: display 1 needs \"frame\": [x, y, width, height]";
  const std::string scale0 = "script: display 0 \"scale\" must be a number above 0";
  struct Case {
    const char* entries;
    size_t read;
    std::string error;
  };
  const Case cases[] = {
      {R"([{"frame": [0, 0, 10, 10]}, {"scale": 1}])", 1, frame1},
      {R"([{"frame": [0, 0, 10, 10]}, {"frame": [0, 0, 10]}])", 1, frame1},
      {R"([{"frame": [0, 0, 10, 10]}, {"frame": [0, 0, 0, 10]}])", 1, frame1},
      {R"([{"frame": [0, 0, 10, 10]}, {"frame": [0, 0, 10, -1]}])", 1, frame1},
      {R"([{"frame": [0, 0, 10, 10]}, {"frame": [0, "0", 10, 10]}])", 1, frame1},
      {R"([{"frame": [0, 0, 10, 10]}, 5])", 1, frame1},
      {R"([{"frame": [0, 0, 10, 10], "scale": 0}])", 0, scale0},
      {R"([{"frame": [0, 0, 10, 10], "scale": -1}])", 0, scale0},
      {R"([{"frame": [0, 0, 10, 10], "scale": "2"}])", 0, scale0},
      {R"([{"frame": [0, 0, 10, 10], "scale": true}])", 0, scale0},
      // The frame is read first.
      {R"([{"frame": [0, 0, 10], "scale": 0}])", 0,
       "script: display 0 needs \"frame\": [x, y, width, height]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const Read r = read_all(c.entries);
    EXPECT_EQ(r.displays.size(), c.read);
    EXPECT_EQ(r.error, c.error);
  }
}

// A reader that turns an overflowing number into infinity must not let an infinite or
// undefined display through.
TEST(ScriptDisplays, NonFiniteFrameValuesFail) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::array<double, 4>> frames = {
      {0, 0, inf, 10}, {0, 0, 10, inf}, {-inf, 0, 10, 10}, {0, inf, 10, 10}, {nan, 0, 10, 10}};
  for (const auto& f : frames) {
    nlohmann::json array = nlohmann::json::array();
    array.push_back({{"frame", {f[0], f[1], f[2], f[3]}}});
    DisplayReader reader;
    reader.array = &array;
    EXPECT_FALSE(displays(reader));
    EXPECT_EQ(*reader.error, "script: display 0 needs \"frame\": [x, y, width, height]");
  }
  nlohmann::json array = nlohmann::json::array();
  array.push_back({{"frame", {0, 0, 10, 10}}, {"scale", inf}});
  DisplayReader reader;
  reader.array = &array;
  EXPECT_FALSE(displays(reader));
  EXPECT_EQ(*reader.error, "script: display 0 \"scale\" must be a number above 0");
}

TEST(ScriptDisplays, ScalesIdsAndPrimaryFlags) {
  struct Case {
    const char* extra;
    double scale;
    uint32_t id;
    bool primary;
  };
  const Case cases[] = {
      {R"("scale": null)", 2, 1, false},  {R"("scale": 1.5)", 1.5, 1, false},
      {R"("scale": 3)", 3, 1, false},     {R"("id": 7)", 2, 7, false},
      {R"("id": -1)", 2, 1, false},       {R"("id": 1.5)", 2, 1, false},
      {R"("id": "7")", 2, 1, false},      {R"("id": 4294967297)", 2, 1, false},
      {R"("primary": true)", 2, 1, true}, {R"("primary": "yes")", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const Read r = read_all(std::string(R"([{"frame": [-5, 2.5, 10, 10], )") + c.extra + "}]");
    ASSERT_EQ(r.displays.size(), 1u);
    EXPECT_EQ(r.displays[0].x, -5);
    EXPECT_EQ(r.displays[0].y, 2.5);
    EXPECT_EQ(r.displays[0].scale, c.scale);
    EXPECT_EQ(r.displays[0].id, c.id);
    EXPECT_EQ(r.displays[0].primary, c.primary);
  }
  // Ids default to the entry's position, counted over every entry read.
  const Read two = read_all(R"([{"frame": [0, 0, 1, 1]}, {"frame": [1, 0, 1, 1]}])");
  ASSERT_EQ(two.displays.size(), 2u);
  EXPECT_EQ(two.displays[1].id, 2u);
}

}  // namespace
}  // namespace quon::runtime::script
