// The home page through the real executable's headless run over the mock backend: the
// statistics in their texts, the six weeks' total, the five recent rows, a tap that copies a
// row and the badge that goes with the next wake, and the page against a golden frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace home_run_test
}  // namespace vorlane::app
