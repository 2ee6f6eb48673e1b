// Sticky placement and reveals against headless Chromium: the same boxes laid out as a page
// (position: sticky at top, bottom and left in sections of overflow containers, scrollIntoView
// with scroll-margin and scroll-padding-top) give the offsets and rectangles the runtime must
// reach when driven through its host and frames on a stepped clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::scroll {
namespace placement_oracle_test {
namespace {

constexpr double kFrame = 1.0 / 60;
// The runtime paints at two device pixels per point and snaps offsets to them; Chromium lays
// these integer boxes out on whole pixels at scale 1. Half a point covers the snapping.
constexpr float kTolerance = 0.5f;

// Loads the page in headless Chromium and returns the comma-separated numbers its script left
// in the body's data-out attribute.
std::vector<double> chromium(const std::string& html) {
  base::testing::TempDir dir("scroll-oracle-");
  const auto page = dir / "page.html";
  std::ofstream(page) << html;
  const std::string cmd =
      "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
      "--force-device-scale-factor=1 --window-size=800,700 --user-data-dir=" +
      (dir / "profile").string() + " --dump-dom file://" + page.string() + " 2>/dev/null";
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return {};
  std::string dom;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, out))
    dom.append(buf, n);
  pclose(out);
  const std::string mark = "data-out=\"";
  const size_t at = dom.find(mark);
  if (at == std::string::npos) return {};
  std::stringstream in(
      dom.substr(at + mark.size(), dom.find('"', at + mark.size()) - at - mark.size()));
  std::vector<double> values;
  for (std::string item; std::getline(in, item, ',');)
    values.push_back(std::stod(item));
  return values;
}

bool have_chromium() {
  return std::system("command -v chromium >/dev/null 2>&1") == 0;
}

struct Page {
  int unused = 0;
};

// A vertical viewport 300 x 200 at the window's top with three 300-point sections (8 points of
// padding above and below): s0 with a header stuck at the top, s1 with a header stuck 10 below
// the top and a footer stuck at the bottom, s2 with a header stuck at the top. Below it, a
// horizontal viewport 200 x 60 whose first 300-point strip (10 points of left padding) holds a
// label stuck 5 from the left, followed by a 400-point tail.
El sticky_view(const Page&, Cx&) {
  const auto header = [](const char* key, float offset) {
    return el::row().key(key).size(300, 40).sticky(0, offset);
  };
  El view = el::col().key("view").size(300, 200).scroll();
  view =
      std::move(view).child(el::col().key("s0").size(300, 300).pt(8).pb(8).child(header("h0", 0)));
  view = std::move(view).child(el::col()
                                   .key("s1")
                                   .size(300, 300)
                                   .pt(8)
                                   .pb(8)
                                   .child(header("h1", 10))
                                   .child(el::row().key("gap").size(300, 200))
                                   .child(el::row().key("f1").size(300, 30).sticky(1, 0)));
  view =
      std::move(view).child(el::col().key("s2").size(300, 300).pt(8).pb(8).child(header("h2", 0)));
  El strip = el::row().key("strip").size(300, 60).pl(10).child(
      el::row().key("label").size(60, 60).sticky(2, 5));
  El hview = el::row()
                 .key("hview")
                 .size(200, 60)
                 .scroll(element::ScrollAxes::Horizontal)
                 .child(std::move(strip))
                 .child(el::row().key("tail").size(400, 60));
  return el::col().key("root").size(400, 600).child(std::move(view)).child(std::move(hview));
}

const char* kStickyPage = R"(<!doctype html><html><head><style>
body { margin: 0 } div { box-sizing: border-box }
#view { position: absolute; left: 0; top: 0; width: 300px; height: 200px; overflow: auto }
#hview { position: absolute; left: 0; top: 200px; width: 200px; height: 60px; overflow: auto;
         display: flex }
.s { width: 300px; height: 300px; padding: 8px 0 }
.h { position: sticky; width: 300px; height: 40px }
</style></head><body>
<div id="view">
 <div class="s"><div id="h0" class="h" style="top: 0"></div></div>
 <div class="s"><div id="h1" class="h" style="top: 10px"></div>
   <div style="height: 200px"></div>
   <div id="f1" style="position: sticky; bottom: 0; height: 30px"></div></div>
 <div class="s"><div id="h2" class="h" style="top: 0"></div></div>
</div>
<div id="hview">
 <div style="flex: none; width: 300px; height: 60px; padding-left: 10px; display: flex">
   <div id="label" style="flex: none; position: sticky; left: 5px; width: 60px; height: 60px">
   </div></div>
 <div style="flex: none; width: 400px; height: 60px"></div>
</div>
<script>
const out = [];
const v = document.getElementById('view'), hv = document.getElementById('hview');
const above = (id) => document.getElementById(id).getBoundingClientRect().top -
                    v.getBoundingClientRect().top;
for (const y of [0, 30, 150, 292, 300, 350, 500, 700, 900]) {
  v.scrollTop = y;
  out.push(v.scrollTop, above('h0'), above('h1'), above('f1'), above('h2'));
}
for (const x of [0, 60, 250, 400]) {
  hv.scrollLeft = x;
  out.push(hv.scrollLeft, document.getElementById('label').getBoundingClientRect().left -
                              hv.getBoundingClientRect().left);
}
document.body.setAttribute('data-out', out.join(','));
</script></body></html>)";

class Oracle : public ::testing::Test {
 protected:
  uint32_t index(const Core& rt, const std::string& path) const {
    return rt.commit_state.id_index.at(rt.path_ids.path_ids.at(path));
  }
  const ScrollState& state(const Core& rt, const std::string& path) const {
    return rt.scroll_stage.scrolls.at(rt.path_ids.path_ids.at(path));
  }
  // The painted top (or left) of a node relative to its viewport's painted top (left).
  float painted(const Core& rt, const std::string& path, const std::string& viewport,
                int axis) const {
    const auto& r = rt.paint_state.presented_rects.at(index(rt, path));
    const auto& v = rt.paint_state.presented_rects.at(index(rt, viewport));
    return r[axis] - v[axis];
  }
  template <class S>
  void ask(Runtime<S>& rt, std::function<void(Tx&)> f) {
    host::update(rt, host::UpdateFn([f](States, Tx& tx) {
                   f(tx);
                   return false;
                 }));
    frame::run(rt, 0, kFrame);
    frame::run(rt, 0, kFrame);
  }
};

TEST_F(Oracle, StickyHeadersFootersAndLabelsSitWhereChromiumPutsThem) {
  if (!have_chromium()) GTEST_SKIP() << "headless chromium is the oracle";
  const std::vector<double> want = chromium(kStickyPage);
  ASSERT_EQ(want.size(), 9u * 5 + 4 * 2) << "chromium did not answer";
  Runtime<Page> rt(testing::shared_text(), Page{}, sticky_view, true, 400, 600, 2);
  frame::run(rt, 0, 0);
  frame::run(rt, 0, kFrame);
  const double ys[] = {0, 30, 150, 292, 300, 350, 500, 700, 900};
  for (size_t k = 0; k < std::size(ys); ++k) {
    SCOPED_TRACE(ys[k]);
    const float y = float(ys[k]);
    ask(rt, [y](Tx& tx) { tx.scroll_to({"root/view/s0", std::nullopt, y, std::nullopt, false}); });
    const double* w = &want[k * 5];
    EXPECT_EQ(state(rt, "root/view").offset_y, w[0]);
    EXPECT_NEAR(painted(rt, "root/view/s0/h0", "root/view", 1), w[1], kTolerance);
    EXPECT_NEAR(painted(rt, "root/view/s1/h1", "root/view", 1), w[2], kTolerance);
    EXPECT_NEAR(painted(rt, "root/view/s1/f1", "root/view", 1), w[3], kTolerance);
    EXPECT_NEAR(painted(rt, "root/view/s2/h2", "root/view", 1), w[4], kTolerance);
  }
  const double xs[] = {0, 60, 250, 400};
  for (size_t k = 0; k < std::size(xs); ++k) {
    SCOPED_TRACE(xs[k]);
    const float x = float(xs[k]);
    ask(rt, [x](Tx& tx) {
      tx.scroll_to({"root/hview/strip", x, std::nullopt, std::nullopt, false});
    });
    const double* w = &want[9 * 5 + k * 2];
    EXPECT_EQ(state(rt, "root/hview").offset_x, w[0]);
    EXPECT_NEAR(painted(rt, "root/hview/strip/label", "root/hview", 0), w[1], kTolerance);
  }
}

// A list 300 x 200 with a 40-point header stuck at its top over thirty 30-point rows; reveals
// leave 12 points of margin.
El reveal_view(const Page&, Cx&) {
  El list = el::col().key("list").size(300, 200).scroll().reveal_margin(12);
  list = std::move(list).child(el::row().key("header").size(300, 40).sticky(0, 0));
  for (int i = 0; i < 30; ++i)
    list = std::move(list).child(el::row().key("r" + std::to_string(i)).size(300, 30));
  return el::col().key("root").size(400, 600).child(std::move(list));
}

struct Step {
  int row;
  bool center;
};
// Down past the fold, back up under the header, centred, one already in view, centred again.
const Step kSteps[] = {{15, false}, {3, false}, {20, true}, {19, false}, {25, true}, {1, false}};

std::string reveal_page() {
  std::string rows;
  for (int i = 0; i < 30; ++i)
    rows += "<div id=\"r" + std::to_string(i) + "\" class=\"r\"></div>";
  std::string steps;
  for (const Step& s : kSteps)
    steps += "[" + std::to_string(s.row) + "," + (s.center ? "true" : "false") + "],";
  return R"(<!doctype html><html><head><style>
body { margin: 0 }
#list { position: absolute; left: 0; top: 0; width: 300px; height: 200px; overflow: auto;
        scroll-padding-top: 40px }
#header { position: sticky; top: 0; height: 40px; width: 300px }
.r { height: 30px; width: 300px; scroll-margin: 12px }
</style></head><body><div id="list"><div id="header"></div>)" +
         rows + R"(</div><script>
const out = [], list = document.getElementById('list');
for (const [row, center] of [)" +
         steps + R"(]) {
  const r = document.getElementById('r' + row);
  r.scrollIntoView({block: center ? 'center' : 'nearest', behavior: 'instant'});
  out.push(list.scrollTop, r.getBoundingClientRect().top - list.getBoundingClientRect().top);
}
document.body.setAttribute('data-out', out.join(','));
</script></body></html>)";
}

TEST_F(Oracle, NearestAndCentredRevealsUnderAStickyHeaderMatchChromium) {
  if (!have_chromium()) GTEST_SKIP() << "headless chromium is the oracle";
  const std::vector<double> want = chromium(reveal_page());
  ASSERT_EQ(want.size(), std::size(kSteps) * 2) << "chromium did not answer";
  Runtime<Page> rt(testing::shared_text(), Page{}, reveal_view, true, 400, 600, 2);
  frame::run(rt, 0, 0);
  frame::run(rt, 0, kFrame);
  for (size_t k = 0; k < std::size(kSteps); ++k) {
    const Step s = kSteps[k];
    SCOPED_TRACE(s.row);
    const std::string key = "root/list/r" + std::to_string(s.row);
    ask(rt, [&](Tx& tx) { tx.reveal(key, s.center); });
    EXPECT_EQ(state(rt, "root/list").offset_y, want[k * 2]);
    EXPECT_NEAR(painted(rt, key, "root/list", 1), want[k * 2 + 1], kTolerance);
  }
}

}  // namespace
}  // namespace placement_oracle_test
}  // namespace quon::runtime::scroll
