// The main window's composition through the runtime: the frame's geometry by its table, the
// home page's width read back from the panel, the layers by the state, the account button's
// handler, and clicks on the page rows in a simulated window switching the page.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/window.h"
#include "apps/desktop/widgets/blocks.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/text/text_system.h"
#include "quon/window/testing/sim_window.h"

namespace vorlane::views {
namespace window_test {

using namespace std::chrono_literals;
using quon::motion::Rect;
using widgets::El;
using widgets::tree_reads::fixed_fonts;
using widgets::tree_reads::keyed;

using Rt = quon::runtime::Runtime<State>;

std::unique_ptr<Rt> runtime_over(State state, float w = 1024, float h = 768) {
  auto rt = std::make_unique<Rt>(fixed_fonts(), std::move(state), window_view, true, w, h, 2);
  rt->poll = poll;
  return rt;
}

void frames(Rt& rt, int n) {
  for (int i = 0; i < n; ++i)
    quon::runtime::frame::run(rt, 0, i == 0 ? 0.0 : 1.0 / 60);
}

State settled_state(testing::Rig& rig) {
  State s = rig.make();
  s.account = AccountState::SignedOut;
  return s;
}

TEST(Composition, TheFrameIsLaidOutByItsTable) {
  testing::Rig rig;
  auto rt = runtime_over(settled_state(rig));
  frames(*rt, 2);
  const auto k = keyed(*rt);
  for (const char* key : {"window", "logo", "nav-home", "nav-styles", "nav-dict", "cta", "settings",
                          "main", "scroll", "home"})
    EXPECT_TRUE(k.contains(key)) << key;
  EXPECT_FALSE(k.contains("onb-root"));  // undecided: no layer
  EXPECT_EQ(k.at("window").w, 1024);
  EXPECT_EQ(k.at("window").h, 768);
  // The wordmark: padding 12 + 10 from the left, 48 + 2 from the top.
  EXPECT_EQ(k.at("logo").x, 22);
  EXPECT_EQ(k.at("logo").y, 50);
  EXPECT_EQ(k.at("logo").w, 90);
  EXPECT_EQ(k.at("logo").h, 20);
  // Rows of 36 with gaps of 2 under the wordmark and a gap of 20; 200 wide inside 224.
  EXPECT_EQ(k.at("nav-home").x, 12);
  EXPECT_EQ(k.at("nav-home").y, 90);
  EXPECT_EQ(k.at("nav-home").w, 200);
  EXPECT_EQ(k.at("nav-styles").y, 128);
  EXPECT_EQ(k.at("nav-dict").y, 166);
  EXPECT_EQ(k.at("nav-dict").h, 36);
  // The settings entry sits 16 above the bottom; the panel fills the rest less its margins.
  EXPECT_EQ(k.at("settings").y + k.at("settings").h, 768 - 16);
  EXPECT_EQ(k.at("main").x, 224);
  EXPECT_EQ(k.at("main").y, 10);
  EXPECT_EQ(k.at("main").w, 1024 - 224 - 10);
  EXPECT_EQ(k.at("main").h, 768 - 20);
  // The home page got the panel's previous width less 64.
  EXPECT_EQ(k.at("home").w, 1024 - 224 - 10 - 64);
  EXPECT_EQ(k.at("home").x, 224 + 32);
}

TEST(Composition, AMessageGoesAboveTheAccountButtonAndMovesNothingElse) {
  testing::Rig rig;
  auto plain = runtime_over(settled_state(rig));
  State with = settled_state(rig);
  with.toast = "Código expirado. Tente conectar de novo.";
  auto toasted = runtime_over(std::move(with));
  frames(*plain, 2);
  frames(*toasted, 2);
  const auto a = keyed(*plain), b = keyed(*toasted);
  for (const char* key : {"cta", "settings", "nav-dict", "main", "home"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(a.at(key), b.at(key));
  }
  // The message's one line and its gap of 8 come out of the free space above.
  size_t texts_a = 0, texts_b = 0;
  for (const auto& e : quon::runtime::selection::keyed::keyed_rects(*plain))
    texts_a += e.text.has_value();
  for (const auto& e : quon::runtime::selection::keyed::keyed_rects(*toasted))
    texts_b += e.text.has_value();
  EXPECT_EQ(texts_b, texts_a + 1);
}

TEST(Composition, LayersFollowTheState) {
  struct Case {
    const char* name;
    void (*set)(State&);
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"onboarding shown",
       [](State& s) { s.onboarding_visible = Visibility::Shown; },
       {"onb-root", "onb-panel", "onb-band", "onb-model-headline"},
       {"settings-dialog"}},
      {"onboarding hidden",
       [](State& s) { s.onboarding_visible = Visibility::Hidden; },
       {},
       {"onb-root"}},
      {"settings over the dictionary dialog",
       [](State& s) {
         s.view = View::Dictionary;
         s.dictionary.dialog_open = true;
         s.settings_open = true;
       },
       {"settings-dialog", "set-geral", "dictionary"},
       {"dict-dialog"}},
      {"the dictionary dialog alone",
       [](State& s) {
         s.view = View::Dictionary;
         s.dictionary.dialog_open = true;
       },
       {"dict-dialog"},
       {"settings-dialog"}},
      {"the dialog waits off its page",
       [](State& s) { s.dictionary.dialog_open = true; },
       {"home"},
       {"dict-dialog"}},
      {"translate pop-up on the styles page",
       [](State& s) {
         s.view = View::Styles;
         s.rules.loading = false;  // the trigger the pop-up hangs from is on the loaded page
         s.rules.translate_open = true;
       },
       {"translate-catcher", "styles"},
       {"home"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Rig rig;
    State s = settled_state(rig);
    c.set(s);
    auto rt = runtime_over(std::move(s));
    frames(*rt, 1);
    const auto k = keyed(*rt);
    for (const auto& key : c.present)
      EXPECT_TRUE(k.contains(key)) << key;
    for (const auto& key : c.absent)
      EXPECT_FALSE(k.contains(key)) << key;
  }
}

TEST(Composition, TheAccountButtonActsOnlyWhenEnabled) {
  struct Case {
    AccountState account;
    bool pairing;
    bool pressable;
  };
  const Case cases[] = {
      {AccountState::Unknown, false, false},  {AccountState::SignedOut, false, true},
      {AccountState::SignedOut, true, false}, {AccountState::SignedIn, false, true},
      {AccountState::SignedIn, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.account) << c.pairing);
    testing::Rig rig;
    rig.state.account = c.account;
    rig.state.pairing = c.pairing;
    El b = account_button(rig.state, 0.5f);
    EXPECT_EQ(b.key_, std::optional<std::string>("cta"));
    EXPECT_EQ(b.handlers && b.handlers->on_press, c.pressable);
  }
}

TEST(Composition, TheSpinnerTurnsOncePerSecondOfTheStateClock) {
  // One turn a second: the fractional part of the clock times 2π (float).
  EXPECT_FLOAT_EQ(widgets::spinner_angle(3.25), 0.25f * 6.2831855f);
  EXPECT_FLOAT_EQ(widgets::spinner_angle(7.0), 0);
}

TEST(Composition, TheDragStripCoversTheTitleBar) {
  testing::Rig rig;
  El root = [&] {
    State s = settled_state(rig);
    quon::runtime::Runtime<State> rt(fixed_fonts(), std::move(s), window_view, true, 1024, 768, 2);
    auto [tree, reads] = rt.call_view();
    return std::move(tree);
  }();
  size_t strips = 0;
  for (const El& child : root.children_)
    strips += child.titlebar_drag;
  EXPECT_EQ(strips, 1u);
  EXPECT_TRUE(root.children_.back().titlebar_drag);  // last layer with nothing open
}

class PageRows : public quon::window::testing::SimWindow {
 protected:
  void SetUp() override {
    SimWindow::SetUp();
    os::window::sim::set_displays({os::window::sim::Display{.size = {2400, 1800}, .scale = 2}});
  }
  void click(ms at, float x, float y) {
    move(at, x, y);
    button(at + 20ms, true);
    button(at + 60ms, false);
  }
};

TEST_F(PageRows, ClicksOnThePageRowsSwitchThePage) {
  testing::Rig rig;
  auto rt = runtime_over(settled_state(rig), 900, 600);
  // The rows' centres: x 112, y 146 for the styles row and 184 for the dictionary row.
  click(200ms, 112, 146);
  at(400ms, [&] {
    EXPECT_EQ(rt->state.view, View::Styles);
    EXPECT_FALSE(rt->state.rules.loading);  // the inline load was drained by the poll
  });
  click(500ms, 112, 184);
  at(700ms, [&] { EXPECT_EQ(rt->state.view, View::Dictionary); });
  click(800ms, 112, 108);
  run(*rt, 1000ms, {900, 600});
  EXPECT_EQ(rt->state.view, View::Home);
  EXPECT_EQ(rig.backend->count("settings_state"), 2);  // styles, then the dictionary
  const auto k = keyed(*rt);
  EXPECT_TRUE(k.contains("home"));
}

}  // namespace window_test
}  // namespace vorlane::views
