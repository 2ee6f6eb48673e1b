// The first-run flow's view: the frame's first-frame assumptions and its panel through the
// runtime, the model step's headline, bar and speed line, the profile's roles, the permission
// rows, the meter's bars, the microphone list, and the key caps lit by held keys.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/views/onboarding_view.h"
#include "apps/desktop/views/rows.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/tests/scripted_keys.h"
#include "apps/desktop/views/window.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/element/color.h"
#include "quon/element/handlers.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/text/text_system.h"

namespace vorlane::views {
namespace onboarding_view_test {

using quon::element::States;
using quon::element::Tx;
using quon::motion::Rect;
using widgets::Color;
using widgets::El;
using widgets::tree_reads::find;
using widgets::tree_reads::has_text;
using widgets::tree_reads::keyed;
using widgets::tree_reads::texts;
using Rt = quon::runtime::Runtime<State>;

std::unique_ptr<Rt> runtime_over(State state, float w, float h) {
  return std::make_unique<Rt>(widgets::tree_reads::fixed_fonts(), std::move(state), window_view,
                              true, w, h, 2);
}

State shown(testing::Rig& rig) {
  State s = rig.make();
  s.account = AccountState::SignedOut;
  s.onboarding_visible = Visibility::Shown;
  return s;
}

TEST(Frame, TheFirstFrameAssumes1024By710AndTheNextFollowsTheLaidOutRoot) {
  testing::Rig rig;
  State s = shown(rig);
  s.onboarding.grain = quon::media::Image(std::make_shared<quon::media::image::State>());
  auto rt = runtime_over(std::move(s), 1400, 500);
  quon::runtime::frame::run(*rt, 0, 0);
  auto k = keyed(*rt);
  // 1024 − 12 − min(0.48 × 1024, 544) = 520.48; the panel 491.52 wide and 710.4 high gives
  // ceil(710.4 / 256) = 3 rows and ceil(491.52 / 256) = 2 columns of grain.
  EXPECT_NEAR(k.at("onb-panel").x, 520.48f, 0.5f);
  EXPECT_TRUE(k.contains("onb-grain-2-1"));
  EXPECT_FALSE(k.contains("onb-grain-0-2"));
  quon::runtime::frame::run(*rt, 0, 1.0 / 60);
  quon::runtime::frame::run(*rt, 0, 1.0 / 60);
  k = keyed(*rt);
  // 1400 − 12 − 544 = 844: 544 wide (3 columns), 500 − 57.6 = 442.4 high (2 rows).
  EXPECT_NEAR(k.at("onb-panel").x, 844, 0.5f);
  EXPECT_NEAR(k.at("onb-panel").y, 45.6f, 1e-4);
  EXPECT_TRUE(k.contains("onb-grain-1-2"));
  EXPECT_FALSE(k.contains("onb-grain-2-0"));
  EXPECT_EQ(k.at("onb-band").h, 44);
  EXPECT_FALSE(k.contains("onb-next"));  // the model is not ready
}

TEST(Frame, TheImmersiveLayoutCoversTheWindowAndTheLastStepConcludes) {
  testing::Rig rig;
  State s = shown(rig);
  s.onboarding.model.kind = ModelState::Kind::Ready;
  s.onboarding.step = 5;
  s.onboarding.immersive_target = s.onboarding.immersive_shown = true;
  auto rt = runtime_over(std::move(s), 1024, 768);
  quon::runtime::frame::run(*rt, 0, 0);
  quon::runtime::frame::run(*rt, 0, 1);
  const auto k = keyed(*rt);
  EXPECT_NEAR(k.at("onb-panel").x, 12, 0.5f);
  EXPECT_NEAR(k.at("onb-panel").w, 1000, 0.5f);
  EXPECT_TRUE(k.contains("onb-immersive"));
  EXPECT_TRUE(k.contains("onb-practice"));
  ASSERT_TRUE(k.contains("onb-next"));
  // Pinned 32 from the right and the bottom.
  EXPECT_NEAR(k.at("onb-next").x + k.at("onb-next").w, 1024 - 32, 0.5f);
  EXPECT_NEAR(k.at("onb-next").y + k.at("onb-next").h, 768 - 32, 0.5f);
  EXPECT_NEAR(k.at("onb-next").h, 40, 0.5f);
}

TEST(ModelStep, TheHeadlineAndTheBarFollowTheReportedProgress) {
  struct Case {
    uint64_t phase, total, done;
    float displayed;
    std::string headline;
    std::optional<float> bar;  // the measured bar's width; none: the sliding bar
  };
  const Case cases[] = {
      {kPhaseConnecting, 0, 0, 0, "Conectando…", std::nullopt},
      {0, 0, 5, 0, "Baixando modelo…", std::nullopt},
      {kPhaseMeasured, 1000, 0, 0, "Baixando modelo… 0%", 0},
      {kPhaseMeasured, 1000, 999, 0.5f, "Baixando modelo… 99%", 208},
      {kPhaseMeasured, 1000, 1500, 1.2f, "Baixando modelo… 100%", 416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headline);
    testing::Rig rig;
    State s = shown(rig);
    s.onboarding.model.kind = ModelState::Kind::Preparing;
    s.onboarding.progress_phase = c.phase;
    s.onboarding.progress_total = c.total;
    s.onboarding.progress_done = c.done;
    s.onboarding.displayed_progress = c.displayed;
    EXPECT_EQ(onboarding::model_headline(s.onboarding), c.headline);
    auto rt = runtime_over(std::move(s), 1024, 768);
    quon::runtime::frame::run(*rt, 0, 0);
    quon::runtime::frame::run(*rt, 0, 1.0 / 60);
    const auto k = keyed(*rt);
    ASSERT_TRUE(k.contains("onb-progress-fill"));
    EXPECT_NEAR(k.at("onb-progress").w, 416, 0.5f);
    if (c.bar) {
      EXPECT_NEAR(k.at("onb-progress-fill").w, *c.bar, 0.5f);
    } else {
      EXPECT_NEAR(k.at("onb-progress-fill").w, 138.66667f, 0.5f);
    }
  }
}

TEST(ModelStep, SpeedsAreWrittenWithACommaBelowTenAndKilobytesNeverHaveADecimal) {
  struct Case {
    uint64_t rate;
    const char* text;
  };
  // The byte counts and their texts by the rule: above 999,999,999 GB, above 999,999 MB.
  const Case cases[] = {{1'500'000, "1,5 MB"},     {15'000'000, "15 MB"},
                        {9'400, "9 KB"},           {999'999, "1000 KB"},
                        {1'000'000, "1,0 MB"},     {2'500'000'000, "2,5 GB"},
                        {12'000'000'000, "12 GB"}, {0, "0 KB"}};
  for (const Case& c : cases)
    EXPECT_EQ(onboarding::rate_text(c.rate), c.text) << c.rate;

  Onboarding o;
  o.progress_phase = kPhaseMeasured;
  o.progress_total = 100'000'000;
  o.download_started = true;
  o.download_start_time = 10;
  o.download_start_bytes = 1'000'000;
  o.progress_done = 4'000'000;
  o.now = 11.9;
  EXPECT_FALSE(onboarding::speed_line(o));  // the first 2 s
  o.now = 12;
  EXPECT_EQ(onboarding::speed_line(o), "1,5 MB/s");
  o.progress_phase = kPhaseConnecting;
  EXPECT_FALSE(onboarding::speed_line(o));
  o.progress_phase = kPhaseMeasured;
  o.progress_done = o.download_start_bytes;
  EXPECT_FALSE(onboarding::speed_line(o));  // nothing new yet
}

TEST(ModelStep, AFailureShowsItsMessageAndTheRetryButNoContinue) {
  testing::Rig rig;
  State s = shown(rig);
  s.onboarding.model = ModelState{ModelState::Kind::Failed, "Falha ao baixar o modelo."};
  const El body = onboarding::standard_body(s.onboarding, 1024, 0);
  EXPECT_TRUE(has_text(body, "Falha ao baixar o modelo."));
  const El* retry = find(body, "onb-retry");
  ASSERT_TRUE(retry);
  EXPECT_TRUE(has_text(*retry, "Tentar de novo"));
  EXPECT_FALSE(s.onboarding.gate_passes());
  ASSERT_TRUE(retry->handlers && retry->handlers->on_press);
  Tx tx;
  retry->handlers->on_press(States::of(s), tx);
  EXPECT_TRUE(s.onboarding.model.is(ModelState::Kind::Preparing));
}

TEST(ProfileStep, OutroOffersTheDefaultRolesUnderALowerCaseLabel) {
  EXPECT_EQ(onboarding::roles_for("Outro"), onboarding::roles_for("Nada disso"));
  EXPECT_EQ(onboarding::roles_for("Outro").front(), "Executivo");
  EXPECT_EQ(onboarding::roles_for("Saúde").size(), 5u);
  EXPECT_EQ(onboarding::roles_for("Engenharia")[1], "Tech lead");
  Onboarding o;
  o.step = 1;
  o.work = 12;
  const El body = onboarding::standard_body(o, 1024, 0);
  EXPECT_TRUE(has_text(body, "Qual é o seu papel em outro?"));
  ASSERT_TRUE(find(body, "onb-work-12"));
  ASSERT_TRUE(find(body, "onb-role-4"));
  EXPECT_FALSE(find(body, "onb-role-5"));
  o.work = 1;
  EXPECT_TRUE(has_text(onboarding::standard_body(o, 1024, 0), "Qual é o seu papel em saúde?"));
}

TEST(PermissionsStep, APendingRequestShowsOpeningAndIgnoresClicks) {
  Onboarding o;
  o.step = 2;
  o.mic_permission = kGranted;
  El body = onboarding::standard_body(o, 1024, 0);
  const El* mic = find(body, "onb-perm-mic");
  const El* ax = find(body, "onb-perm-ax");
  ASSERT_TRUE(mic && ax);
  EXPECT_TRUE(has_text(*ax, "Permitir"));
  EXPECT_FALSE(has_text(*mic, "Permitir"));  // granted: the check badge
  EXPECT_TRUE(mic->handlers && mic->handlers->on_press);
  EXPECT_TRUE(has_text(body, "Toque em Permitir para autorizar microfone e acessibilidade."));
  o.permission_request_pending = true;
  body = onboarding::standard_body(o, 1024, 0);
  ax = find(body, "onb-perm-ax");
  EXPECT_TRUE(has_text(*ax, "Abrindo…"));
  EXPECT_FALSE(ax->handlers && ax->handlers->on_press);
  EXPECT_EQ(ax->hover_fill, Color{});
  o.accessibility_permission = kGranted;
  o.permission_request_pending = false;
  EXPECT_FALSE(has_text(onboarding::standard_body(o, 1024, 0),
                        "Toque em Permitir para autorizar microfone e acessibilidade."));
}

TEST(MicrophoneStep, BarsStandOnTheBaseWithAFloorOfSixPoints) {
  std::array<float, Onboarding::kBars> h{};
  h.fill(0.05f);
  h[3] = 1;
  h[4] = 0.5f;
  const auto shape = onboarding::bars_shape(h);
  ASSERT_EQ(shape.pieces.size(), 16u);
  // 0.05 × 56 = 2.8, below the 6-point floor: from 53 to 53, the round caps 6 high.
  EXPECT_EQ(shape.pieces[0].points.front(), (quon::element::Point{3, 53}));
  EXPECT_EQ(shape.pieces[0].points.back(), (quon::element::Point{3, 53}));
  // A full bar from 3 to 53, 56 points with its caps.
  EXPECT_EQ(shape.pieces[3].points.front(), (quon::element::Point{39, 3}));
  EXPECT_EQ(shape.pieces[4].points.front(), (quon::element::Point{51, 31}));
  EXPECT_EQ(shape.pieces[15].points.front()[0], 183);
  EXPECT_EQ(shape.pieces[0].width, 6);
}

TEST(MicrophoneStep, WithoutDevicesTheListHoldsTheSystemDefaultChosen) {
  Onboarding o;
  o.step = 3;
  o.mic_list_open = true;
  const El body = onboarding::immersive_body(o, 0);
  ASSERT_TRUE(find(body, "onb-mic-list"));
  const El* first = find(body, "onb-mic-opt0");
  ASSERT_TRUE(first);
  EXPECT_FALSE(find(body, "onb-mic-opt1"));
  EXPECT_TRUE(has_text(*first, "Padrão do sistema"));
  EXPECT_EQ(first->fill, widgets::palette::white(0.15f));
  o.devices = {"USB"};
  o.mic_device = "USB";
  const El two = onboarding::immersive_body(o, 0);
  EXPECT_EQ(find(two, "onb-mic-opt0")->fill, Color{});
  EXPECT_TRUE(has_text(*find(two, "onb-mic-trigger"), "USB"));
}

TEST(HotkeyStep, HeldKeysLightOnlyTheCapsTheyMean) {
  struct Case {
    std::string hotkey;
    std::vector<hotkey::HotkeyToken> down;
    std::vector<std::string> labels, held;
  };
  using K = hotkey::HotkeyToken::Kind;
  const auto a = hotkey::HotkeyToken::letter('A');
  const Case cases[] = {
      {"Ctrl+Shift+K", {{K::LeftCtrl}}, {"Control", "Shift", "K"}, {"Control"}},
      {"Right Alt", {{K::RightAlt}}, {"Right Option"}, {"Right Option"}},
      {"right option", {{K::RightAlt}}, {"right option"}, {"right option"}},
      // The group names "option" and "alt" join both sides.
      {"Right Alt", {{K::LeftAlt}}, {"Right Option"}, {"Right Option"}},
      {"Right Alt", {{K::LeftCtrl}, a}, {"Right Option"}, {}},
      {"Ctrl+", {}, {"Control"}, {}},
      {"", {a}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hotkey);
    Onboarding o;
    o.hotkey_text = c.hotkey;
    o.capture.down = c.down;
    EXPECT_EQ(onboarding::hotkey_labels(c.hotkey), c.labels);
    EXPECT_EQ(onboarding::held_labels(o), c.held);
  }
}

TEST(HotkeyStep, ACaptureWithNothingPressedAsksForKeys) {
  testing::Rig rig;
  State s = shown(rig);
  Onboarding& o = s.onboarding;
  o.capture.source = testing::ScriptedKeys().source();
  o.step = 4;
  o.hotkey_text = "Right Alt";
  El body = onboarding::immersive_body(o, 0);
  EXPECT_TRUE(has_text(body, "Trocar atalho"));
  EXPECT_TRUE(has_text(*find(body, "onb-caps"), "Right Option"));
  const El* link = find(body, "onb-change-hotkey");
  ASSERT_TRUE(link && link->handlers && link->handlers->on_press);
  Tx tx;
  link->handlers->on_press(States::of(s), tx);
  EXPECT_TRUE(o.capturing());
  EXPECT_EQ(rig.backend->pauses(), std::vector<bool>{true});
  body = onboarding::immersive_body(o, 0);
  EXPECT_TRUE(has_text(body, "Aguardando teclas…"));
  EXPECT_TRUE(has_text(body, "Pressione a tecla ou o combo…"));
  o.capture.captured = {{hotkey::HotkeyToken::RightCtrl}};
  body = onboarding::immersive_body(o, 0);
  EXPECT_TRUE(has_text(*find(body, "onb-caps"), "Right Control"));
}

}  // namespace onboarding_view_test
}  // namespace vorlane::views
