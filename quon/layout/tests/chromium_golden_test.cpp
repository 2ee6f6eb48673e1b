// Lays out every fixture and compares each box with what headless Chromium recorded for it
// (tools/layout_oracle/generate.py writes the goldens).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "quon/layout/tests/css_fixture.h"

namespace quon::layout::testing {
namespace {

namespace fs = std::filesystem;

// Chromium keeps layout in 1/64 px units, and rounding accumulates along nested offsets.
constexpr float kTolerance = 0.1f;

fs::path fixture_dir() {
  return fs::path(VORLANE_SOURCE_DIR) / "quon/layout/tests/fixtures";
}
fs::path golden_dir() {
  return fs::path(VORLANE_SOURCE_DIR) / "quon/layout/tests/goldens";
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(fixture_dir()))
    if (e.path().extension() == ".html") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The absolute position of each node, for readable failure messages.
struct Box {
  float x, y, w, h;
};

// Random fixtures where the engine still disagrees with Chromium: open bugs, listed so the
// rest of the suite stays a gate. Each entry says what differs.
const std::map<std::string, std::string, std::less<>> kKnownDisagreements = {};

class ChromiumGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(ChromiumGolden, EveryBoxMatchesChromium) {
  const std::string name = GetParam();
  // QUON_LAYOUT_RUN_KNOWN=1 runs the listed disagreements too, to work on them.
  if (auto known = kKnownDisagreements.find(name);
      known != kKnownDisagreements.end() && !std::getenv("QUON_LAYOUT_RUN_KNOWN"))
    GTEST_SKIP() << "known disagreement with Chromium: " << known->second;
  auto fixture = parse_fixture(read(fixture_dir() / (name + ".html")));
  ASSERT_TRUE(fixture) << fixture.error();
  ASSERT_TRUE(fs::exists(golden_dir() / (name + ".json")))
      << "no golden: run tools/layout_oracle/generate.py " << name;
  auto golden = nlohmann::json::parse(read(golden_dir() / (name + ".json")));
  const auto& boxes = golden.at("boxes");
  ASSERT_EQ(boxes.size(), fixture->order.size());

  fixture->tree.compute(fixture->root,
                        {AvailableSpace::definite(800), AvailableSpace::max_content()});
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Layout& l = fixture->tree.layout(fixture->order[i]);
    Box want{boxes[i].at("x").get<float>(), boxes[i].at("y").get<float>(),
             boxes[i].at("w").get<float>(), boxes[i].at("h").get<float>()};
    EXPECT_NEAR(l.location.x, want.x, kTolerance) << "box " << i << " x";
    EXPECT_NEAR(l.location.y, want.y, kTolerance) << "box " << i << " y";
    EXPECT_NEAR(l.size.width, want.w, kTolerance) << "box " << i << " width";
    EXPECT_NEAR(l.size.height, want.h, kTolerance) << "box " << i << " height";
  }
  if (::testing::Test::HasFailure()) {
    std::string table = "box: engine x y w h | Chromium x y w h\n";
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Layout& l = fixture->tree.layout(fixture->order[i]);
      table += fmt::format("{:3}: {:g} {:g} {:g} {:g} | {:g} {:g} {:g} {:g}\n", i, l.location.x,
                           l.location.y, l.size.width, l.size.height, boxes[i].at("x").get<float>(),
                           boxes[i].at("y").get<float>(), boxes[i].at("w").get<float>(),
                           boxes[i].at("h").get<float>());
    }
    ADD_FAILURE() << table;
  }

  // The same layout again through warm caches must not change anything.
  std::vector<Layout> first;
  for (NodeId id : fixture->order)
    first.push_back(fixture->tree.layout(id));
  fixture->tree.compute(fixture->root,
                        {AvailableSpace::definite(800), AvailableSpace::max_content()});
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(fixture->tree.layout(fixture->order[i]), first[i]) << "box " << i << " (cached)";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ChromiumGolden, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace quon::layout::testing
