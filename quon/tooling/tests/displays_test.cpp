// Display entries of a tooling script: frames, scales, ids and primary flags, and the first
// failing entry's message; the desktop's displays and pointer from a script object.
#include "quon/tooling/displays.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

namespace quon::tooling::script {
namespace {

using Display = window::desktop::VirtualDisplay;

struct Read {
  std::vector<Display> displays;
  std::optional<std::string> error;
};
Read read_json(const nlohmann::json& array, double default_scale = 2) {
  auto d = displays(array, default_scale);
  if (!d) return {{}, d.error()};
  return {*d, std::nullopt};
}
Read read_all(const std::string& text, double default_scale = 2) {
  return read_json(nlohmann::json::parse(text), default_scale);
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
    size_t read;  // entries before the failing one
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
    EXPECT_TRUE(r.displays.empty()) << "entries before " << c.read << " are not kept";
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
    EXPECT_EQ(read_json(array).error, "script: display 0 needs \"frame\": [x, y, width, height]");
  }
  nlohmann::json array = nlohmann::json::array();
  array.push_back({{"frame", {0, 0, 10, 10}}, {"scale", inf}});
  EXPECT_EQ(read_json(array).error, "script: display 0 \"scale\" must be a number above 0");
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
}  // namespace quon::tooling::script

namespace quon::tooling {
namespace {

std::expected<ScriptDisplays, std::string> from(const char* text,
                                                std::optional<std::pair<float, float>> size = {},
                                                double scale = 2) {
  const nlohmann::json script = nlohmann::json::parse(text);
  return displays_from_script(&script, size, scale);
}

TEST(DisplaysFromScript, WithoutDisplaysOnePrimaryDisplayOfFullHdPixels) {
  struct Case {
    const char* script;
    std::optional<std::pair<float, float>> size;
    double scale, width, height;
  };
  const Case cases[] = {
      {"[]", {}, 2, 960, 540},  // an array of events describes no displays
      {"{}", {}, 1, 1920, 1080},
      {R"({"events": []})", std::pair{800.0f, 600.0f}, 2, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto d = from(c.script, c.size, c.scale);
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->displays.size(), 1u);
    const auto& only = d->displays[0];
    EXPECT_EQ(
        std::tuple(only.x, only.y, only.width, only.height, only.scale, only.id, only.primary),
        std::tuple(0.0, 0.0, c.width, c.height, c.scale, 1u, true));
    EXPECT_FALSE(d->pointer);
  }
  const auto none = displays_from_script(nullptr, std::nullopt, 2);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->displays[0].width, 960);
}

TEST(DisplaysFromScript, ScriptDisplaysReplaceTheDefaultAndPointerStarts) {
  const auto d = from(R"({"displays": [{"frame": [0, 0, 1440, 900]},
                                       {"frame": [1440, 0, 800, 600], "scale": 1, "primary": true}],
                          "pointer": [10, 20.5]})");
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->displays.size(), 2u);
  EXPECT_EQ(d->displays[0].scale, 2);  // the run's scale where the entry gives none
  EXPECT_FALSE(d->displays[0].primary);
  EXPECT_EQ(d->displays[1].x, 1440);
  EXPECT_EQ(d->displays[1].id, 2u);
  EXPECT_TRUE(d->displays[1].primary);
  EXPECT_EQ(d->pointer, (std::pair{10.0, 20.5}));
}

TEST(DisplaysFromScript, MalformedMembersFailWithTheirMessages) {
  const std::string pointer = "script: \"pointer\" must be [x, y]";
  const std::pair<const char*, std::string> cases[] = {
      {R"({"displays": []})", "script: \"displays\" is empty"},
      {R"({"displays": {}})", "script: \"displays\" must be an array"},
      {R"({"displays": [{"frame": [0, 0, 1, 1]}, {}]})",
       "script: display 1 needs \"frame\": [x, y, width, height]"},
      {R"({"pointer": [10]})", pointer},
      {R"({"pointer": [1, 2, 3]})", pointer},
      {R"({"pointer": "10, 20"})", pointer},
      {R"({"pointer": [1, "2"]})", pointer},
  };
  for (const auto& [script, message] : cases) {
    SCOPED_TRACE(script);
    const auto d = from(script);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), message);
  }
}

}  // namespace
}  // namespace quon::tooling
