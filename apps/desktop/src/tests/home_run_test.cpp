// The home page through the real executable's headless run over the mock backend: the
// statistics in their texts, the six weeks' total, the five recent rows, a tap that copies a
// row and the badge that goes with the next wake, the sidebar's icons gliding between their
// colours, and the page against a golden frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/testing/program_run.h"
#include "quon/gpu/testing/png.h"

namespace vorlane::app {
namespace home_run_test {

namespace fs = std::filesystem;
using base::testing::Ran;
using base::testing::read_whole_file;
using nlohmann::json;

class HomeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("home_run_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    for (const char* d : {"config", "data", "runtime"})
      fs::create_directories(dir_ / d);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The executable in a private home, its clock read in UTC.
  Ran run(std::vector<std::string> args) const {
    std::vector<std::string> all = {"HOME=" + dir_.string(),
                                    "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                    "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                    "TZ=UTC0",
                                    VORLANE_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    return base::testing::run_program("/usr/bin/env", all, dir_);
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  json tree(const std::string& name) const { return json::parse(read_whole_file(dir_ / name)); }
  fs::path dir_;
};

// The texts of the elements below the one keyed `key` (by key path), in tree order.
std::vector<std::string> texts_under(const json& tree, const std::string& key) {
  std::string prefix;
  for (const json& e : tree["elements"])
    if (e.value("key", "") == key) prefix = e["path"].get<std::string>();
  std::vector<std::string> out;
  if (prefix.empty()) return out;
  for (const json& e : tree["elements"])
    if (e.contains("text") && e["path"].get<std::string>().starts_with(prefix + "/"))
      out.push_back(e["text"]);
  return out;
}

bool names(const json& node, const std::string& name) {
  if (node.value("name", "") == name) return true;
  if (node.contains("children"))
    for (const json& c : node["children"])
      if (names(c, name)) return true;
  return false;
}

// A history entry's time label as the page writes it.
const std::regex kTimeLabel(R"(\d\d de [a-z]{3}\., \d\d:\d\d)");

TEST_F(HomeRun, TheMockHistoryShowsInThePageAndItsTree) {
  const Ran r = run({"--script", write("none.json", "[]"), "--at", "2", "--tree", path("tree.json"),
                     "--snap", path("home.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  const json t = tree("tree.json");
  using V = std::vector<std::string>;
  // The mock's statistics: 0.85 minutes saved, 89 words a minute, 2.2 times typing, and six
  // weeks of 0.4 + 0.8 + 0.2 + 1.1 + 0.6 + 0.9 minutes.
  EXPECT_EQ(texts_under(t, "m-time"), (V{"Tempo salvo", "51 s", "Já somando no dia a dia."}));
  EXPECT_EQ(texts_under(t, "m-wpm"),
            (V{"Velocidade de ditado", "89 ppm", "~2,2× mais rápido que digitar"}));
  EXPECT_EQ(texts_under(t, "week"), (V{"Últimas semanas", "4 min no total"}));
  const V hero = texts_under(t, "hero");
  ASSERT_GE(hero.size(), 4u);
  EXPECT_EQ(V(hero.begin(), hero.begin() + 4), (V{"Segure", "Right Control", "para", "ditar."}));
  // A headless run's sample history counts back from 19 December 2025, 00:00 UTC, by an hour,
  // one, two and three days and a week.
  const char* const times[] = {"18 de dez., 23:00", "18 de dez., 00:00", "17 de dez., 00:00",
                               "16 de dez., 00:00", "12 de dez., 00:00"};
  for (int i = 0; i < 5; ++i) {
    const V row = texts_under(t, "tr" + std::to_string(i));
    ASSERT_EQ(row.size(), 2u) << i;
    EXPECT_FALSE(row[0].empty());
    EXPECT_EQ(row[1], times[i]);
    EXPECT_TRUE(std::regex_match(row[1], kTimeLabel)) << row[1];
  }
  EXPECT_TRUE(texts_under(t, "tr5").empty());

  // The frame against the committed golden (read with libpng; the software renderer is exact),
  // but for the five time labels, which follow the wall clock of the mock's history.
  auto snap = quon::gpu::testing::read_png(path("home.png"));
  auto golden =
      quon::gpu::testing::read_png(VORLANE_SOURCE_DIR "/apps/desktop/src/tests/goldens/home.png");
  ASSERT_TRUE(snap && golden);
  ASSERT_EQ(snap->width, golden->width);
  ASSERT_EQ(snap->height, golden->height);
  const double scale = t["scale"];
  for (const json& e : t["elements"]) {
    if (!e.contains("text") || !std::regex_match(e["text"].get<std::string>(), kTimeLabel))
      continue;
    const auto rect = e["rect"];
    // The label's cell: the 128-point column at the label's left, a little above and below.
    const int x0 = int((rect[0].get<double>() - 2) * scale);
    const int y0 = int((rect[1].get<double>() - 4) * scale);
    const int x1 = int((rect[0].get<double>() + 128) * scale);
    const int y1 = int((rect[1].get<double>() + rect[3].get<double>() + 4) * scale);
    for (int y = std::max(y0, 0); y < std::min<int>(y1, int(snap->height)); ++y)
      for (int x = std::max(x0, 0); x < std::min<int>(x1, int(snap->width)); ++x)
        for (int c = 0; c < 4; ++c) {
          const size_t i = (size_t(y) * snap->width + size_t(x)) * 4 + size_t(c);
          snap->rgba[i] = golden->rgba[i] = 0;
        }
  }
  size_t differing = 0;
  for (size_t i = 0; i < snap->rgba.size(); ++i)
    differing += snap->rgba[i] != golden->rgba[i];
  EXPECT_EQ(differing, 0u);
}

// A tap on the first row at 0.5 s copies it; its badge shows until the wake 2.1 s later, whose
// poll finds 2 s passed and clears it (the element fades out after that).
TEST_F(HomeRun, ATapShowsTheBadgeUntilTheWakeTwoSecondsLater) {
  const std::string script = write("tap.json", R"([{"t": 0.5, "key": "tr0"}])");
  const struct {
    const char* at;
    bool shown;
  } cases[] = {{"0.6", true}, {"2.5", true}, {"2.7", false}};
  for (const auto& c : cases) {
    const Ran r = run({"--script", script, "--at", c.at, "--tree", path("tree.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    const json t = tree("tree.json");
    EXPECT_EQ(names(t["accessibility"], "Copiado!"), c.shown) << c.at;
    const auto row = texts_under(t, "tr0");
    if (c.shown) {
      ASSERT_FALSE(row.empty());
      EXPECT_EQ(row.back(), "Copiado!") << c.at;
    }
  }
}

// The pixels of one element's box, device pixels, as RGB triples in rows.
using Rgb = std::array<int, 3>;
std::vector<Rgb> box_pixels(const quon::gpu::testing::Image& im, const json& rect, double scale) {
  std::vector<Rgb> out;
  const int x0 = int(rect[0].get<double>() * scale), y0 = int(rect[1].get<double>() * scale);
  const int x1 = int((rect[0].get<double>() + rect[2].get<double>()) * scale);
  const int y1 = int((rect[1].get<double>() + rect[3].get<double>()) * scale);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const size_t i = (size_t(y) * im.width + size_t(x)) * 4;
      out.push_back({im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]});
    }
  return out;
}

// The icon's ink: the commonest colour of its box other than the box's corner (the background).
Rgb ink(const std::vector<Rgb>& box) {
  std::map<Rgb, int> count;
  for (const Rgb& p : box)
    if (p != box.front()) ++count[p];
  return std::max_element(count.begin(), count.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

// A tap on the second sidebar item at 0.5 s moves the selection: the first item's icon goes from
// the accent to the grey and the second's the other way. Every frame between, each fully inked
// pixel (ink at both ends) lies between its two resting colours in every channel. The frames
// are 8-bit sRGB from a rounding that never reverses order, so a colour between two levels is
// drawn between them; one level allows for float32 round-off landing on a half level.
TEST_F(HomeRun, TheSidebarIconsGlideBetweenTheirColoursWhenTheSelectionMoves) {
  const std::string script =
      write("nav.json", R"([{"t": 0.5, "type": "tap", "key": "nav-styles"}])");
  Ran r = run({"--script", script, "--scale", "1", "--at", "0.4", "--tree", path("tree.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  const json t = tree("tree.json");
  const double scale = t["scale"];
  std::map<std::string, json> icons;  // nav item key: icon rect
  for (const json& e : t["elements"]) {
    const std::string p = e["path"];
    for (const char* item : {"nav-home", "nav-styles"})
      if (e.value("role", "") == "icon" && p.find(std::string("/") + item + "/") != p.npos)
        icons[item] = e["rect"];
  }
  ASSERT_EQ(icons.size(), 2u);

  // From 0.4 s, two thirds of a second at 60 frames per second: at rest at both ends.
  constexpr int kFrames = 40;
  r = run({"--script", script, "--scale", "1", "--frames", std::to_string(kFrames), "--fps", "60",
           "--start", "0.4", "--out", path("frames")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<quon::gpu::testing::Image> frames;
  for (int f = 0; f < kFrames; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame_%04d.png", f);
    auto im = quon::gpu::testing::read_png(path(name));
    ASSERT_TRUE(im) << name;
    frames.push_back(std::move(*im));
  }
  constexpr int kLevel = 1;
  for (const auto& [item, rect] : icons) {
    SCOPED_TRACE(item);
    const std::vector<Rgb> from = box_pixels(frames.front(), rect, scale);
    const std::vector<Rgb> to = box_pixels(frames.back(), rect, scale);
    const Rgb from_ink = ink(from), to_ink = ink(to);
    EXPECT_NE(from_ink, to_ink);
    std::vector<size_t> inked;
    for (size_t i = 0; i < from.size(); ++i)
      if (from[i] == from_ink && to[i] == to_ink) inked.push_back(i);
    ASSERT_GE(inked.size(), 8u);
    int farthest = 0;  // how far a frame got from both ends, in levels
    for (int f = 1; f + 1 < kFrames; ++f) {
      const std::vector<Rgb> px = box_pixels(frames[size_t(f)], rect, scale);
      int worst = 0;  // the farthest a channel gets outside its two ends, in levels
      for (const size_t i : inked) {
        int off_from = 0, off_to = 0;
        for (int c = 0; c < 3; ++c) {
          const int v = px[i][c];
          worst = std::max(
              {worst, std::min(from_ink[c], to_ink[c]) - v, v - std::max(from_ink[c], to_ink[c])});
          off_from = std::max(off_from, std::abs(v - from_ink[c]));
          off_to = std::max(off_to, std::abs(v - to_ink[c]));
        }
        farthest = std::max(farthest, std::min(off_from, off_to));
      }
      EXPECT_LE(worst, kLevel) << "frame " << f;
    }
    // The colour glides rather than jumps: some frame is well inside both ends.
    EXPECT_GE(farthest, 16);
  }
}

}  // namespace home_run_test
}  // namespace vorlane::app
