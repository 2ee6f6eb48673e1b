// Anchored pop-ups that fit on neither side of their target get a size limit; those that fit
// on one side keep their size.
#include "quon/runtime/commit/compute.h"

#include <gtest/gtest.h>

#include "quon/runtime/runtime.h"

namespace quon::runtime::commit {
namespace {

TEST(AnchorLimit, LimitsOnlyWhatFitsOnNeitherSide) {
  struct Case {
    float size, before, after, zoom;
    std::optional<float> limit;
  };
  const Case cases[] = {
      {300, 500, 200, 1, std::nullopt},  // fits above
      {150, 100, 200, 1, std::nullopt},  // fits below
      {600, 500, 200, 1, 499},           // floor(500 - 0.5)
      {260, 500, 200, 2, 249.5f},        // doubled to 520: limited to 499 / 2
      {240, 500, 200, 2, std::nullopt},  // doubled to 480: fits above
      {50, -20, -30, 1, 0},              // no room at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(anchor_limit(c.size, c.before, c.after, c.zoom), c.limit) << c.size << " " << c.zoom;
}

struct App {
  float popup = 300;
};

// A button from 508 to 592 in an 800-point window: 500 points of room above it, 200 below.
El popup_view(const App& app, Cx&) {
  El popup = el::col().key("popup").w(100).h(app.popup).anchor("button", 0, 1, 0);
  popup.anchor_spec->fit = 1;
  return el::col()
      .key("root")
      .child(el::row().h(508))
      .child(el::row().key("button").w(80).h(84))
      .child(std::move(popup));
}

TEST(AnchorLimit, PopUpsAreLimitedInTheCommit) {
  struct Case {
    float popup, height;
  };
  for (const Case c : {Case{300, 300}, Case{600, 499}}) {
    Runtime<App> rt(App{c.popup}, popup_view, true, 400, 800, 1);
    rt.commit(Tx{});
    EXPECT_EQ(rt.nodes.back().key_path, "root/popup");
    EXPECT_EQ(rt.nodes.back().placed[3], c.height) << c.popup;
  }
}

}  // namespace
}  // namespace quon::runtime::commit
