// The system's accent and scroll-bar style as a live window sees them: the host compares them
// on its turns and a change rebuilds the view with the new values, without any input.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "os/appkit/appearance.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace preferences_turn_test {
namespace {

struct Look {};

Look init_look() {
  return {};
}

struct Seen {
  Color accent;
  bool scroller = false;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen>& seen() {
  static std::vector<Seen> views;
  return views;
}

El look_view(const Look&, runtime::Cx& cx) {
  const Seen now{cx.accent[0], cx.scroll_bar_style.overlay};
  if (seen().empty() || !(seen().back() == now)) seen().push_back(now);
  return el::col().key("root").w_full().h_full();
}

class PreferencesTurn : public testing::DeskTest {};

TEST_F(PreferencesTurn, ANewAccentOrScrollerStyleRebuildsTheShownWindow) {
  namespace ak = os::appkit;
  seen().clear();
  App<Look> app = testing::doc_app(init_look, look_view);
  at(100, [] {
    ak::sim::appearance::set_colors(ak::kAppearanceNameAqua, ak::NSColor{{1, 1, 1, 1}},
                                    std::nullopt);
    ak::sim::appearance::set_colors(ak::kAppearanceNameDarkAqua, ak::NSColor{{1, 1, 1, 1}},
                                    std::nullopt);
    ak::notification_center::post(ak::kSystemColorsDidChangeNotification, nullptr);
  });
  at(200, [] {
    ak::sim::appearance::set_scroller_style(0);
    ak::notification_center::post(ak::kPreferredScrollerStyleDidChangeNotification, nullptr);
  });
  at(300, [] { os::window::sim::request_close(1); });
  AppHost<Look>* host = nullptr;
  ASSERT_TRUE(testing::run_spied(std::move(app), &host));
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_NE(seen()[0].accent, (Color{1, 1, 1, 1}));
  EXPECT_EQ(seen()[1].accent, (Color{1, 1, 1, 1})) << "white in sRGB is white in linear light";
  EXPECT_EQ(seen()[1].scroller, seen()[0].scroller);
  EXPECT_FALSE(seen()[2].scroller);
}

}  // namespace
}  // namespace preferences_turn_test
}  // namespace quon::app
