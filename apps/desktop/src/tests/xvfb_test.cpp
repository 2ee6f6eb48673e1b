// The real `vorlane` executable in a live run under Xvfb through the SDL2 backend: its window
// opens at 1024 x 768 and a screenshot of the navigation list equals the same region of a
// headless snapshot at scale 1.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/platform/tests/child_process.h"
#include "base/file.h"
#include "base/testing/temp_dir.h"
#include "quon/gpu/testing/png.h"
#include "quon/window/testing/xvfb.h"

namespace vorlane::app {
namespace xvfb_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quon::gpu::testing::Image;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The Vorlane window's place on the screen as xwininfo reports it; none while it is not mapped.
std::optional<Geometry> window_geometry(const std::string& display) {
  const std::string out =
      (fs::temp_directory_path() / ("vorlane-xwininfo-" + display.substr(1))).string();
  const std::string command =
      "xwininfo -display " + display + " -name Vorlane > " + out + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  auto text = base::read_file(out);
  fs::remove(out);
  if (!text || text->find("Map State: IsViewable") == std::string::npos) return std::nullopt;
  auto field = [&](const char* name) {
    std::smatch m;
    const std::regex re(std::string(name) + R"(:\s+(-?\d+))");
    return std::regex_search(*text, m, re) ? std::stoi(m[1]) : -1;
  };
  return Geometry{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                  field("Height")};
}

Image region(const Image& image, int x0, int y0, int w, int h) {
  Image out{uint32_t(w), uint32_t(h), std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out.rgba[(size_t(y) * w + x) * 4 + c] =
            c == 3 ? 255 : image.rgba[(size_t(y0 + y) * image.width + x0 + x) * 4 + c];
  return out;
}

size_t differing(const Image& a, const Image& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
    n += a.rgba[i] != b.rgba[i];
  return n + (a.rgba.size() != b.rgba.size());
}

class XvfbRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    // Onboarding done: the window shows the main view, not the first-run cards over it.
    fs::create_directories(dir_ / "config" / "vorlane");
    std::ofstream(dir_ / "config" / "vorlane" / "config.toml")
        << "macos_onboarding_completed = true\n";
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"HOME", dir_.string()}};
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  base::testing::TempDir temp_{"vorlane-xvfb-test-"};
  fs::path dir_ = temp_.path();
};

// The renderer draws the same pixels offscreen and into the window's surface, so the region
// must be equal byte for byte.
TEST_F(XvfbRun, TheWindowOpensAt1024By768AndItsNavigationEqualsTheHeadlessFrame) {
  auto xvfb = quon::window::testing::Xvfb::start("1280x1024x24");
  if (!xvfb) GTEST_SKIP() << xvfb.error();
  const auto xwd = quon::window::testing::find_program("xwd");
  const auto xwininfo = quon::window::testing::find_program("xwininfo");
  if (!xwd || !xwininfo) GTEST_SKIP() << "xwd and xwininfo are not installed (x11-apps, x11-utils)";
  const std::string display = (*xvfb)->display();

  // The reference: a headless snapshot at one pixel a point, with the rows' rectangles.
  {
    platform_test::ChildProcess headless(
        {VORLANE_EXECUTABLE, "--snap", path("ref.png"), "--tree", path("ref.json"), "--scale", "1"},
        env());
    ASSERT_TRUE(headless.started());
    headless.close_stdin();
    while (headless.read_line(60s)) {
    }
    ASSERT_EQ(headless.wait(), 0);
  }
  const auto reference = quon::gpu::testing::read_png(path("ref.png"));
  ASSERT_TRUE(reference);
  auto tree_text = base::read_file(dir_ / "ref.json");
  ASSERT_TRUE(tree_text);
  std::map<std::string, json> rects;
  const json tree = json::parse(*tree_text);
  for (const json& e : tree["elements"])
    if (e.contains("key") && e["key"].is_string()) rects[e["key"].get<std::string>()] = e["rect"];
  ASSERT_TRUE(rects.contains("nav-home") && rects.contains("nav-dict"));
  // From the first row's top left to the last one's bottom right, in points.
  const int nx = rects["nav-home"][0].get<int>(), ny = rects["nav-home"][1].get<int>();
  const int nw = rects["nav-home"][2].get<int>();
  const int nh = int(rects["nav-dict"][1].get<float>() + rects["nav-dict"][3].get<float>()) - ny;
  const Image expected = region(*reference, nx, ny, nw, nh);

  auto live_env = env();
  live_env["DISPLAY"] = display;
  live_env["QUON_WINDOW_BACKEND"] = "sdl";
  platform_test::ChildProcess live({"/bin/sh", "-c", "exec \"$0\" 2>&1", VORLANE_EXECUTABLE},
                                   live_env);
  ASSERT_TRUE(live.started());
  live.close_stdin();

  // Bounded polls of the server (it has no clock to step): the window mapped, then a shot in
  // which the first frame has arrived.
  std::optional<Geometry> at;
  std::optional<Image> shot;
  const std::string file = path("screen.xwd");
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!at) at = window_geometry(display);
    if (at) {
      ASSERT_EQ(quon::window::testing::run_program(
                    {*xwd, "-root", "-silent", "-display", display, "-out", file}),
                0);
      auto screen = quon::window::testing::read_xwd(file, at->x + nx, at->y + ny, nw, nh);
      ASSERT_TRUE(screen) << screen.error();
      shot = std::move(*screen);
      if (differing(*shot, expected) == 0) break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ::kill(live.pid(), SIGTERM);
  std::string output;
  while (auto line = live.read_line(30s))
    output += *line + "\n";
  EXPECT_EQ(live.wait(), 0) << output;

  ASSERT_TRUE(at) << "no Vorlane window was mapped\n" << output;
  EXPECT_EQ(at->width, 1024);
  EXPECT_EQ(at->height, 768);
  ASSERT_TRUE(shot);
  EXPECT_EQ(differing(*shot, expected), 0u)
      << "the navigation list differs between the screen and the headless frame";
  if (differing(*shot, expected) != 0) {
    (void)quon::gpu::testing::write_png(path("screen-nav.png"), *shot);
    (void)quon::gpu::testing::write_png(path("headless-nav.png"), expected);
  }
}

}  // namespace xvfb_test
}  // namespace vorlane::app
