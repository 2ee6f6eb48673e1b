// The real `vorlane` executable in headless runs over the mock backend: the main window's
// snapshot against a committed golden frame with the sidebar in its tree, and scripted taps on
// the navigation that switch the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/golden.h"

namespace vorlane::app {
namespace headless_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

struct Ran {
  int status = -1;
  std::string output;  // standard output and error
};

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }

  // The executable with `args` and private settings, data and runtime folders.
  Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VORLANE_EXECUTABLE});
    platform_test::ChildProcess child(args, {{"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                                             {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                             {"XDG_DATA_HOME", (dir_ / "data").string()},
                                             {"HOME", dir_.string()}});
    Ran r;
    if (!child.started()) return r;
    child.close_stdin();
    while (auto line = child.read_line(60s))
      r.output += *line + "\n";
    r.status = child.wait();
    return r;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  json tree(const std::string& name) const {
    auto text = base::read_file(dir_ / name);
    return text ? json::parse(*text, nullptr, false) : json();
  }

  base::testing::TempDir temp_{"vorlane-headless-test-"};
  fs::path dir_ = temp_.path();
};

// The tree's elements by key (the last one of a key wins; the sidebar's keys are unique).
std::map<std::string, json> by_key(const json& tree) {
  std::map<std::string, json> out;
  if (!tree.contains("elements")) return out;
  for (const json& e : tree["elements"])
    if (e.contains("key") && e["key"].is_string()) out[e["key"].get<std::string>()] = e;
  return out;
}

// An active navigation row has the selection fill; the others are clear.
bool active(const std::map<std::string, json>& elements, const std::string& key) {
  auto it = elements.find(key);
  return it != elements.end() && it->second.value("fill", "") != "#00000000";
}

// The main window at start-up: the software renderer draws the same pixels on every run, so
// the frame must equal the golden exactly (read with libpng).
TEST_F(Headless, TheMainWindowShowsTheSidebarWithHomeActive) {
  const Ran r = run({"--snap", path("main.png"), "--tree", path("t.json")});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto elements = by_key(tree("t.json"));
  for (const char* key : {"logo", "nav-home", "nav-styles", "nav-dict", "cta", "settings", "home"})
    EXPECT_TRUE(elements.contains(key)) << key;
  EXPECT_TRUE(active(elements, "nav-home"));
  EXPECT_FALSE(active(elements, "nav-styles"));
  EXPECT_FALSE(active(elements, "nav-dict"));
  if (elements.contains("logo")) {
    EXPECT_EQ(elements.at("logo")["rect"], json::parse("[22, 50, 90, 20]"));
  }
  const auto snap = quon::gpu::testing::read_png(path("main.png"));
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->width, 2048u);  // 1024 x 768 points at scale 2
  EXPECT_EQ(snap->height, 1536u);
  // The sidebar and the window's edge left of the content panel against the golden: the home
  // page beside it shows the mock history's times, which follow the wall clock.
  const double panel_left =
      elements.contains("main") ? elements.at("main")["rect"][0].get<double>() : 0;
  ASSERT_GT(panel_left, 0);
  quon::gpu::testing::Image sidebar{uint32_t(panel_left * 2), snap->height, {}};
  for (uint32_t y = 0; y < snap->height; ++y) {
    const auto row = snap->rgba.begin() + std::ptrdiff_t(size_t(y) * snap->width * 4);
    sidebar.rgba.insert(sidebar.rgba.end(), row, row + std::ptrdiff_t(sidebar.width) * 4);
  }
  quon::gpu::testing::expect_golden(sidebar, VORLANE_SOURCE_DIR "/apps/desktop/src/tests/goldens",
                                    "main");
  // The wordmark is drawn: its white strokes inside the logo's box (device pixels).
  bool white = false;
  for (uint32_t y = 100; y < 140 && !white; ++y)
    for (uint32_t x = 44; x < 224 && !white; ++x) {
      const uint8_t* p = &snap->rgba[(size_t(y) * snap->width + x) * 4];
      white = p[0] > 240 && p[1] > 240 && p[2] > 240;
    }
  EXPECT_TRUE(white) << "the logo's image is missing from the frame";
}

// Taps on the navigation switch the page; the trees are taken once the page's cross-fade has
// settled (it lasts well under the 0.8 s between a tap and its tree).
TEST_F(Headless, TapsOnTheNavigationSwitchThePage) {
  std::ofstream(dir_ / "taps.json") << R"({"events": [
    {"t": 0.1, "type": "tap", "key": "nav-styles"},
    {"t": 1.0, "type": "tap", "key": "nav-dict"}]})";
  struct Case {
    const char* at;
    const char* nav;
    const char* page;
  };
  const Case cases[] = {
      {"0.05", "nav-home", "home"},
      {"0.9", "nav-styles", "styles"},
      {"1.8", "nav-dict", "dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const std::string name = std::string("t") + c.at + ".json";
    const Ran r = run({"--script", path("taps.json"), "--at", c.at, "--tree", path(name)});
    ASSERT_EQ(r.status, 0) << r.output;
    const json doc = tree(name);
    const auto elements = by_key(doc);
    for (const char* nav : {"nav-home", "nav-styles", "nav-dict"})
      EXPECT_EQ(active(elements, nav), std::string(nav) == c.nav) << nav;
    for (const char* page : {"home", "styles", "dictionary"})
      EXPECT_EQ(elements.contains(page), std::string(page) == c.page) << page;
  }
}

}  // namespace headless_test
}  // namespace vorlane::app
