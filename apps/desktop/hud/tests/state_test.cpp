// The HUD's animation state: the sync rules, the level clamp, the bars' waves and smoothing,
// the phase ends, the pose against the easing curves solved by numpy, and the pill's tree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "apps/desktop/hud/hud.h"
#include "base/testing/command_output.h"

namespace vorlane::hud {
namespace state_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

HudState at(Phase phase, Mode mode) {
  HudState s;
  s.phase = phase;
  s.mode = mode;
  s.phase_start = 1.0;
  s.level = 0.7f;
  s.bars.fill(0.5f);
  return s;
}

TEST(HudSync, FollowsTheModeRulesFromEveryPhase) {
  struct Case {
    const char* name;
    Phase phase;
    Mode mode;
    bool recording, busy, show;
    Phase want_phase;
    Mode want_mode;
    Action want_action;
    bool restarted;  // phase_start moved to now
    bool reset;      // level 0 and bars 0.15
  };
  const std::vector<Case> cases = {
      {"recording while hidden enters and shows", Phase::Hidden, Mode::Idle, true, false, true,
       Phase::Entering, Mode::Listening, Action::Show, true, true},
      {"busy while hidden enters and shows", Phase::Hidden, Mode::Idle, false, true, true,
       Phase::Entering, Mode::Processing, Action::Show, true, true},
      {"recording wins over busy", Phase::Hidden, Mode::Idle, true, true, true, Phase::Entering,
       Mode::Listening, Action::Show, true, true},
      {"idle while shown leaves", Phase::Shown, Mode::Listening, false, false, true, Phase::Leaving,
       Mode::Idle, Action::Nothing, true, false},
      {"idle while entering leaves", Phase::Entering, Mode::Processing, false, false, true,
       Phase::Leaving, Mode::Idle, Action::Nothing, true, false},
      {"recording while leaving enters from the start", Phase::Leaving, Mode::Idle, true, false,
       true, Phase::Entering, Mode::Listening, Action::Nothing, true, true},
      {"busy while leaving enters from the start", Phase::Leaving, Mode::Idle, false, true, true,
       Phase::Entering, Mode::Processing, Action::Nothing, true, true},
      {"recording to busy keeps the pill and its bars", Phase::Shown, Mode::Listening, false, true,
       true, Phase::Shown, Mode::Processing, Action::Nothing, false, false},
      {"activity while hidden with an active mode shows", Phase::Hidden, Mode::Listening, true,
       false, true, Phase::Entering, Mode::Listening, Action::Show, true, false},
      {"idle to idle changes nothing", Phase::Leaving, Mode::Idle, false, false, true,
       Phase::Leaving, Mode::Idle, Action::Nothing, false, false},
      {"indicator off hides a shown pill at once", Phase::Shown, Mode::Listening, true, false,
       false, Phase::Hidden, Mode::Idle, Action::Hide, false, false},
      {"indicator off hides an entering pill", Phase::Entering, Mode::Processing, false, true,
       false, Phase::Hidden, Mode::Idle, Action::Hide, false, false},
      {"indicator off hides a leaving pill", Phase::Leaving, Mode::Idle, false, false, false,
       Phase::Hidden, Mode::Idle, Action::Hide, false, false},
      {"indicator off while hidden asks nothing", Phase::Hidden, Mode::Idle, true, false, false,
       Phase::Hidden, Mode::Idle, Action::Nothing, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudState s = at(c.phase, c.mode);
    const Action action = s.sync(c.recording, c.busy, c.show, 5.0);
    EXPECT_EQ(action, c.want_action);
    EXPECT_EQ(s.phase, c.want_phase);
    EXPECT_EQ(s.mode, c.want_mode);
    EXPECT_EQ(s.last_tick, 5.0);
    EXPECT_EQ(s.phase_start, c.restarted ? 5.0 : 1.0);
    EXPECT_EQ(s.level, c.reset ? 0.0f : 0.7f);
    for (float bar : s.bars)
      EXPECT_EQ(bar, c.reset ? 0.15f : 0.5f);
  }
}

TEST(HudLevel, NonFiniteLevelsCountAsSilenceAndLoudOnesAsFull) {
  const std::vector<std::pair<float, float>> cases = {
      {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {3, 1}, {-0.5f, 0}, {0.35f, 0.35f}, {1, 1}};
  for (const auto& [given, want] : cases) {
    HudState s;
    s.level = 0.5f;
    s.set_level(given);
    EXPECT_EQ(s.level, want) << given;
  }
}

// The bars' targets written out with the phase offsets spelled as numbers, then one tick's
// smoothing from their current heights; the tolerance covers the f32 bars (ulp 6e-8 near 1).
std::array<double, 5> after_tick(const std::array<float, 5>& from, double level_term, double now,
                                 double dt) {
  const double slow[5] = {0, 1.4, 2.8, 4.2, 5.6};
  const double fast[5] = {0, 2.1, 4.2, 6.3, 8.4};
  const double k = 1 - std::exp(-dt / 0.03);
  std::array<double, 5> out{};
  for (int i = 0; i < 5; ++i) {
    double target = 0.15 + 0.1 * std::sin(now * 1000 / 200 + slow[i]) +
                    level_term * (0.6 + 0.4 * std::sin(now * 1000 / 80 + fast[i]));
    target = std::min(std::max(target, 0.1), 1.0);
    out[size_t(i)] = from[size_t(i)] + (target - from[size_t(i)]) * k;
  }
  return out;
}

TEST(HudTick, BarsEaseTowardBothWavesWithTheirOffsetsAndTheLevelTerm) {
  struct Case {
    const char* name;
    Mode mode;
    float level;
    double level_term;
    double last, now, dt;
  };
  const std::vector<Case> cases = {
      {"listening, level term 5 × 0.1", Mode::Listening, 0.1f, 0.5, 2.0, 2.016, 0.016},
      {"a level of 0.2 saturates the term", Mode::Listening, 0.2f, 1.0, 2.0, 2.016, 0.016},
      {"a loud level saturates too", Mode::Listening, 1.0f, 1.0, 3.7, 3.75, 0.05},
      {"processing ignores the level", Mode::Processing, 1.0f, 0.0, 2.0, 2.016, 0.016},
      {"a stalled frame moves at most 0.1 s", Mode::Listening, 0.06f, 0.3, 1.0, 6.0, 0.1},
      {"a clock that went back moves nothing", Mode::Listening, 0.1f, 0.5, 4.0, 3.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HudState s;
    s.phase = Phase::Shown;
    s.mode = c.mode;
    s.level = c.level;
    s.last_tick = c.last;
    s.bars = {0.15f, 0.3f, 0.9f, 0.12f, 0.6f};
    const std::array<double, 5> want = after_tick(s.bars, c.level_term, c.now, c.dt);
    EXPECT_EQ(s.tick(c.now), Action::Nothing);
    EXPECT_EQ(s.last_tick, c.now);
    for (size_t i = 0; i < 5; ++i)
      EXPECT_NEAR(s.bars[i], want[i], 2e-7) << "bar " << i;
  }
}

// Offsets that a wrong formula would give (5.6 read as 4 × 1.4 is right; the fast wave's
// 8.4 = 4 × 2.1): at t = 0.1 s both waves sit where only the right offsets put bar 4.
TEST(HudTick, TheFifthBarUsesOffsetsFiveSixAndEightFour) {
  HudState s;
  s.phase = Phase::Shown;
  s.mode = Mode::Listening;
  s.level = 0.1f;  // level term 0.5
  s.last_tick = 0;
  s.bars.fill(0.15f);
  // One tick of 0.1 s moves a bar 1 − e^(−10/3) ≈ 96.4 % of the way to its target.
  s.tick(0.1);
  const double target =
      0.15 + 0.1 * std::sin(100.0 / 200 + 5.6) + 0.5 * (0.6 + 0.4 * std::sin(100.0 / 80 + 8.4));
  const double k = 1 - std::exp(-0.1 / 0.03);
  EXPECT_NEAR(s.bars[4], 0.15 + (target - 0.15) * k, 2e-7);
  const double wrong =
      0.15 + 0.1 * std::sin(100.0 / 200 + 4.2) + 0.5 * (0.6 + 0.4 * std::sin(100.0 / 80 + 6.3));
  EXPECT_GT(std::abs(s.bars[4] - (0.15 + (wrong - 0.15) * k)), 0.05);
}

TEST(HudTick, ProcessingSettlesIntoTheGentleWave) {
  HudState s;
  s.phase = Phase::Shown;
  s.mode = Mode::Processing;
  s.bars = {1, 1, 1, 1, 1};
  for (int frame = 1; frame <= 240; ++frame) {
    s.tick(frame / 60.0);
    if (frame < 60) continue;  // half a second to fall from full height
    for (float bar : s.bars) {
      EXPECT_GE(bar, 0.1f);
      EXPECT_LE(bar, 0.25f + 1e-6f);
    }
  }
}

TEST(HudTick, PhasesEndAfterTheirDurations) {
  struct Case {
    Phase phase;
    double elapsed;
    Phase want;
    Action action;
  };
  const std::vector<Case> cases = {
      {Phase::Entering, 0.41, Phase::Entering, Action::Nothing},
      {Phase::Entering, 0.42, Phase::Shown, Action::Nothing},
      {Phase::Leaving, 0.33, Phase::Leaving, Action::Nothing},
      {Phase::Leaving, 0.34, Phase::Hidden, Action::Hide},
      {Phase::Shown, 100, Phase::Shown, Action::Nothing},
  };
  for (const Case& c : cases) {
    HudState s;
    s.phase = c.phase;
    s.phase_start = 0;
    s.last_tick = c.elapsed - 0.016;
    EXPECT_EQ(s.tick(c.elapsed), c.action) << int(c.phase) << " at " << c.elapsed;
    EXPECT_EQ(s.phase, c.want) << int(c.phase) << " at " << c.elapsed;
  }
}

// y of the CSS cubic Bézier at x = u, solved by numpy: the cubic's real root in [0, 1] for x,
// then y at that parameter.
std::vector<double> bezier_by_numpy(double x1, double y1, double x2, double y2,
                                    const std::vector<double>& us) {
  std::ostringstream list;
  list.precision(17);
  for (double u : us)
    list << u << ",";
  std::ostringstream cmd;
  cmd.precision(17);
  cmd << "/usr/bin/python3 -c 'import numpy as np\n"
      << "x1, y1, x2, y2 = " << x1 << ", " << y1 << ", " << x2 << ", " << y2 << "\n"
      << "for u in [" << list.str() << "]:\n"
      << "  c = [3*x1 - 3*x2 + 1, 3*x2 - 6*x1, 3*x1, -u]\n"
      << "  r = [z.real for z in np.roots(c) if abs(z.imag) < 1e-9 and -1e-9 <= z.real <= 1 + "
         "1e-9]\n"
      << "  t = r[0] if r else u\n"
      << "  print(repr(3*(1-t)**2*t*y1 + 3*(1-t)*t**2*y2 + t**3))'";
  std::istringstream out(base::testing::command_output(cmd.str()));
  std::vector<double> ys;
  for (double y; out >> y;)
    ys.push_back(y);
  return ys;
}

bool have_numpy() {
  return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// The engine solves the curve in f32; its slope dy/dx stays under 3.5 on both curves, so an
// x error of a few 1e-6 and f32 rounding keep y within 1e-4 of the exact solution.
constexpr double kCurveTolerance = 1e-4;

TEST(HudPose, EnteringFollowsTheOvershootingCurveAgainstNumpy) {
  if (!have_numpy()) GTEST_SKIP() << "python3 with numpy is the oracle";
  std::vector<double> ds, us;
  for (int i = 0; i <= 21; ++i) {
    ds.push_back(0.42 * i / 21.0);
    us.push_back(i / 21.0);
  }
  const std::vector<double> e = bezier_by_numpy(0.22, 1.2, 0.36, 1.0, us);
  ASSERT_EQ(e.size(), ds.size());
  float largest = 0;
  for (size_t i = 0; i < ds.size(); ++i) {
    const Pose p = pose_at(Phase::Entering, 10.0, 10.0 + ds[i]);
    EXPECT_NEAR(p.scale, 0.2 + 0.8 * e[i], 0.8 * kCurveTolerance) << "d " << ds[i];
    EXPECT_NEAR(p.opacity, std::clamp(e[i], 0.0, 1.0), kCurveTolerance) << "d " << ds[i];
    EXPECT_LE(p.opacity, 1.0f);
    largest = std::max(largest, p.scale);
  }
  EXPECT_GT(largest, 1.005f) << "the pill grows past full size before settling";
  // Before the phase and after it the curve's ends hold.
  EXPECT_FLOAT_EQ(pose_at(Phase::Entering, 10, 9).scale, 0.2f);
  EXPECT_FLOAT_EQ(pose_at(Phase::Entering, 10, 12).scale, 1.0f);
}

TEST(HudPose, LeavingShrinksAndFadesAlongItsCurveAgainstNumpy) {
  if (!have_numpy()) GTEST_SKIP() << "python3 with numpy is the oracle";
  std::vector<double> ds, us;
  for (int i = 0; i <= 17; ++i) {
    ds.push_back(0.34 * i / 17.0);
    us.push_back(i / 17.0);
  }
  const std::vector<double> e = bezier_by_numpy(0.5, 0.0, 0.95, 0.45, us);
  ASSERT_EQ(e.size(), ds.size());
  for (size_t i = 0; i < ds.size(); ++i) {
    const Pose p = pose_at(Phase::Leaving, 3.0, 3.0 + ds[i]);
    EXPECT_NEAR(p.scale, 1 - 0.8 * e[i], 0.8 * kCurveTolerance) << "d " << ds[i];
    EXPECT_NEAR(p.opacity, 1 - e[i], kCurveTolerance) << "d " << ds[i];
  }
}

TEST(HudPose, HiddenAndShownAreFixed) {
  const Pose hidden = pose_at(Phase::Hidden, 0, 5);
  EXPECT_EQ(hidden.scale, 0.2f);
  EXPECT_EQ(hidden.opacity, 0.0f);
  const Pose shown = pose_at(Phase::Shown, 0, 5);
  EXPECT_EQ(shown.scale, 1.0f);
  EXPECT_EQ(shown.opacity, 1.0f);
}

const El* child_keyed(const El& parent, std::string_view key) {
  for (const El& c : parent.children_)
    if (c.key_ && *c.key_ == key) return &c;
  return nullptr;
}

TEST(HudView, HiddenIsAnEmptyRoot) {
  HudState s;
  const El root = view(s, nullptr);
  ASSERT_TRUE(root.key_);
  EXPECT_EQ(*root.key_, "hud");
  EXPECT_TRUE(root.children_.empty());
}

TEST(HudView, ThePillHoldsTheRingTheIconAndFiveBarsSizedByTheirHeights) {
  HudState s;
  s.phase = Phase::Shown;
  s.bars = {0.1f, 0.5f, 1.0f, 1.7f, -0.2f};
  const El root = view(s, nullptr);
  ASSERT_EQ(root.children_.size(), 1u);
  const El& pill = root.children_[0];
  ASSERT_TRUE(pill.key_);
  EXPECT_EQ(*pill.key_, "hud-pill");
  EXPECT_FLOAT_EQ(pill.opacity, 1.0f);
  EXPECT_FLOAT_EQ(pill.fill.a, 0.622f);
  EXPECT_FLOAT_EQ(pill.radii.top_left, 999);
  ASSERT_EQ(pill.children_.size(), 3u);
  EXPECT_FALSE(pill.children_[0].key_) << "the ring comes first, without a key";
  EXPECT_FLOAT_EQ(pill.children_[0].border_width, 1);
  EXPECT_EQ(*pill.children_[1].key_, "hud-icon");
  EXPECT_TRUE(pill.children_[1].children_.empty()) << "no assets: the icon slot stays empty";
  const El* bars = child_keyed(pill, "hud-bars");
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->children_.size(), 5u);
  const float clamped[5] = {0.1f, 0.5f, 1.0f, 1.0f, 0.0f};
  for (size_t i = 0; i < 5; ++i) {
    const El& bar = bars->children_[i];
    EXPECT_EQ(*bar.key_, "hud-bar-" + std::to_string(i));
    EXPECT_FLOAT_EQ(bar.radii.top_left, 1.5f * clamped[i]) << i;
    EXPECT_FLOAT_EQ(bar.radii.bottom_right, 1.5f * clamped[i]) << i;
    ASSERT_TRUE(bar.visual && bar.visual->gradient) << "bars fill with the accent gradient";
  }
}

TEST(HudView, ThePoseScalesAndFadesThePill) {
  HudState s;
  s.phase = Phase::Leaving;
  s.phase_start = 1.0;
  s.last_tick = 1.17;  // half way through the leave
  const Pose p = pose_at(Phase::Leaving, 1.0, 1.17);
  const El root = view(s, nullptr);
  ASSERT_EQ(root.children_.size(), 1u);
  EXPECT_FLOAT_EQ(root.children_[0].opacity, p.opacity);
  EXPECT_FLOAT_EQ(root.children_[0].zoom_, p.scale);
  EXPECT_LT(p.scale, 1.0f);
  // A start time that is not a number gives no finite pose; the pill keeps its full size.
  s.phase_start = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FLOAT_EQ(view(s, nullptr).children_[0].zoom_, 1.0f);
}

}  // namespace state_test
}  // namespace vorlane::hud
