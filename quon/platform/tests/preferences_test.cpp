// The system preferences as the hosts read them: the accent colours with nil reads against a
// numpy decode of sRGB, the scroll-bar style from the user defaults, a window's dark
// appearance with its overrides, and the watchers that refresh the caches and redraw windows.
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "os/appkit/notification_center.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/platform/appearance_guard.h"
#include "quon/platform/preferences.h"
#include "quon/platform/tests/one_window.h"

namespace quon::platform {
namespace preferences_test {
namespace {

using os::appkit::NSColor;
namespace look = os::appkit::sim::appearance;

// numpy's float32 decode of sRGB components to linear light, one line of four per colour.
// Debian's python3-numpy belongs to /usr/bin/python3.
std::optional<std::vector<std::array<float, 4>>> numpy_linear(
    const std::vector<std::array<double, 4>>& colors) {
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, numpy as np\n"
      "v = np.array([float(a) for a in sys.argv[1:]]).reshape(-1, 4)\n"
      "c = np.clip(v, 0, 1).astype(np.float32)\n"
      "lo = c / np.float32(12.92)\n"
      "hi = ((c + np.float32(0.055)) / np.float32(1.055)) ** np.float32(2.4)\n"
      "out = np.where(c <= np.float32(0.04045), lo, hi).astype(np.float32)\n"
      "out[:, 3] = c[:, 3]\n"
      "for row in out: print(' '.join(repr(float(x)) for x in row))\n"
      "\"";
  for (const auto& c : colors)
    for (double v : c)
      cmd += " " + std::to_string(v);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string all;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p))
    all.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  std::istringstream in(all);
  std::vector<std::array<float, 4>> out(colors.size());
  for (auto& row : out)
    for (float& v : row)
      in >> v;
  return out;
}

class Preferences : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(Preferences, AccentReadsFallBackAsTheSystemAnswersNil) {
  const NSColor teal{{0.1, 0.6, 0.7, 1}}, plum{{0.55, 0.2, 0.5, 0.9}};
  const NSColor ring_light{{0.02, 0.5, 1.3, 0.4}}, ring_dark{{-0.2, 0.04045, 0.9, 1.5}};
  NSColor pattern = teal;
  pattern.converts_to_srgb = false;  // colorUsingColorSpace: gives nil
  const std::vector<std::array<double, 4>> sources{teal.components, plum.components,
                                                   ring_light.components, ring_dark.components};
  const auto linear = numpy_linear(sources);
  ASSERT_TRUE(linear) << "python3 with numpy is needed as the oracle";
  auto oracle = [&](size_t i, float alpha_scale = 1) {
    const auto& l = (*linear)[i];
    return Color{l[0], l[1], l[2], l[3] * alpha_scale};
  };
  const accent::AccentColors built_in = accent::built_in();
  struct Case {
    const char* name;
    std::optional<NSColor> light, dark, light_ring, dark_ring;
    accent::AccentColors expected;
  };
  const Case cases[] = {
      {"all four", teal, plum, ring_light, ring_dark, {oracle(0), oracle(1), oracle(2), oracle(3)}},
      {"no focus colours: accents at half alpha",
       teal,
       plum,
       std::nullopt,
       std::nullopt,
       {oracle(0), oracle(1), oracle(0, 0.5f), oracle(1, 0.5f)}},
      {"one focus colour alone is not used",
       teal,
       plum,
       ring_light,
       std::nullopt,
       {oracle(0), oracle(1), oracle(0, 0.5f), oracle(1, 0.5f)}},
      {"no light accent", std::nullopt, plum, ring_light, ring_dark, built_in},
      {"no dark accent", teal, std::nullopt, ring_light, ring_dark, built_in},
      {"an accent that is not sRGB", teal, pattern, ring_light, ring_dark, built_in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    look::set_colors(os::appkit::kAppearanceNameAqua, c.light, c.light_ring);
    look::set_colors(os::appkit::kAppearanceNameDarkAqua, c.dark, c.dark_ring);
    const accent::AccentColors got = accent::read();
    for (size_t i = 0; i < 4; ++i) {
      // numpy's float32 power may come from its own SIMD routine rather than libm's powf;
      // both stay within one unit in the last place of the exact value.
      const auto near = [](float a, float b) {
        return std::abs(a - b) <= 2 * std::nextafter(std::abs(b), 2.0f) - 2 * std::abs(b);
      };
      EXPECT_TRUE(near(got[i].r, c.expected[i].r) && near(got[i].g, c.expected[i].g) &&
                  near(got[i].b, c.expected[i].b))
          << i << ": " << got[i].r << " " << got[i].g << " " << got[i].b;
      EXPECT_EQ(got[i].a, c.expected[i].a) << i;
    }
  }
}

TEST_F(Preferences, AccentReadsRunUnderEachAppearanceOrWithoutOne) {
  look::set_colors(os::appkit::kAppearanceNameAqua, NSColor{{1, 1, 1, 1}}, std::nullopt);
  look::set_colors(os::appkit::kAppearanceNameDarkAqua, NSColor{{0, 0, 0, 1}}, std::nullopt);
  EXPECT_EQ(accent::read()[1], (Color{0, 0, 0, 1}));
  // Appearances that cannot be made current: every read answers for the light one.
  look::set_performs(false);
  EXPECT_EQ(accent::read()[1], (Color{1, 1, 1, 1}));
  look::set_performs(true);
  look::remove(os::appkit::kAppearanceNameDarkAqua);
  EXPECT_EQ(accent::read()[1], (Color{1, 1, 1, 1}));
}

TEST_F(Preferences, ScrollBarStyleComesFromTheScrollerStyleAndTwoDefaults) {
  EXPECT_EQ(scroll_bars::pack(scroll_bars::kDefault), 0x010001u);
  struct Case {
    int64_t scroller;
    std::optional<std::string> show, paging;
    uint32_t packed;
  };
  const Case cases[] = {
      {1, "WhenScrolling", std::nullopt, 0x010001},
      {0, "Always", "1", 0x020100},
      {1, "Automatic", "YES", 0x000101},
      {1, "always", std::nullopt, 0x000001},  // exact and case-sensitive
      {1, std::nullopt, "0", 0x000001},
      {2, "Always", std::nullopt, 0x020000},  // only style 1 is the overlay style
  };
  for (const Case& c : cases) {
    look::set_scroller_style(c.scroller);
    os::appkit::set_user_default("AppleShowScrollBars", c.show);
    os::appkit::set_user_default("AppleScrollerPagingBehavior", c.paging);
    const scroll_bars::Style s = scroll_bars::reread();
    EXPECT_EQ(scroll_bars::pack(s), c.packed) << c.show.value_or("none");
    EXPECT_EQ(scroll_bars::unpack(c.packed), s);
    EXPECT_EQ(scroll_bars::current(), s);  // cached
  }
}

TEST_F(Preferences, ReduceMotionAndKeyboardAccessAreAskedOnEveryCall) {
  EXPECT_FALSE(preferences::reduced_motion());
  EXPECT_FALSE(preferences::full_keyboard_access());
  look::set_reduce_motion(true);
  look::set_full_keyboard_access(true);
  EXPECT_TRUE(preferences::reduced_motion());
  EXPECT_TRUE(preferences::full_keyboard_access());
  EXPECT_EQ(preferences::desktop_dark(), std::nullopt);
}

void with_pref_window(std::function<void(os::window::Window&)> body) {
  test_window::with_window(std::move(body));
}

TEST_F(Preferences, AWindowIsDarkUnlessLightOrOverridden) {
  using os::window::Theme;
  struct Case {
    std::optional<Theme> theme;
    std::optional<std::string_view> override_text;
    bool dark;
  };
  const Case cases[] = {
      {Theme::Light, std::nullopt, false}, {Theme::Dark, std::nullopt, true},
      {std::nullopt, std::nullopt, true},  // a window that cannot tell counts as dark
      {Theme::Light, "dark", true},        {Theme::Dark, "light", false},
      {Theme::Light, "Dark", false},  // overrides are exact bytes
      {Theme::Dark, "auto", true},
  };
  with_pref_window([&](os::window::Window& w) {
    for (const Case& c : cases) {
      os::window::sim::set_theme(c.theme);
      EXPECT_EQ(preferences::window_dark(w, c.override_text), c.dark)
          << c.override_text.value_or("none");
    }
    // Another thread gets the theme of the last main-thread read instead of waiting on the
    // main queue, which would deadlock while the main thread waits on it.
    os::window::sim::set_theme(Theme::Light);
    EXPECT_FALSE(preferences::window_dark(w, std::nullopt));
    os::window::sim::set_theme(Theme::Dark);
    bool off_main = true;
    std::thread([&] { off_main = preferences::window_dark(w, std::nullopt); }).join();
    EXPECT_FALSE(off_main);
    EXPECT_TRUE(preferences::window_dark(w, std::nullopt));
  });
}

TEST_F(Preferences, WatchersRefreshTheCachesAndRedrawEveryWindowOnce) {
  with_pref_window([](os::window::Window& w) {
    accent::watch();
    scroll_bars::watch();
    const size_t observers = os::appkit::notification_center::observer_count();
    accent::watch();  // once per process
    scroll_bars::watch();
    EXPECT_EQ(os::appkit::notification_center::observer_count(), observers);
    const auto id = os::window::sim::windows().front();
    const uint32_t redraws = os::window::sim::window(id)->redraw_requests;

    look::set_colors(os::appkit::kAppearanceNameAqua, NSColor{{1, 1, 1, 1}}, std::nullopt);
    look::set_colors(os::appkit::kAppearanceNameDarkAqua, NSColor{{0, 0, 0, 1}}, std::nullopt);
    os::appkit::notification_center::post(os::appkit::kSystemColorsDidChangeNotification, nullptr);
    EXPECT_EQ(accent::system_accent()[0], (Color{1, 1, 1, 1}));
    EXPECT_EQ(os::window::sim::window(id)->redraw_requests, redraws + 1);

    look::set_scroller_style(0);
    os::appkit::notification_center::post(os::appkit::kPreferredScrollerStyleDidChangeNotification,
                                          nullptr);
    EXPECT_FALSE(scroll_bars::current().overlay);
    EXPECT_EQ(os::window::sim::window(id)->redraw_requests, redraws + 2);
    (void)w;
  });
}

// A reset desktop is a new system to the caches and the watchers, as in a new process: they read
// it again, and watch() installs its observers again where the reset removed them.
TEST_F(Preferences, AResetDesktopIsReadAndWatchedAnew) {
  const Color white{1, 1, 1, 1};
  look::set_colors(os::appkit::kAppearanceNameAqua, NSColor{{1, 1, 1, 1}}, std::nullopt);
  look::set_colors(os::appkit::kAppearanceNameDarkAqua, NSColor{{1, 1, 1, 1}}, std::nullopt);
  accent::watch();
  scroll_bars::watch();
  ASSERT_EQ(accent::system_accent()[0], white);
  ASSERT_TRUE(scroll_bars::current().overlay);
  const size_t observers = os::appkit::notification_center::observer_count();
  ASSERT_GT(observers, 0u);

  os::sim::reset();
  look::set_scroller_style(0);
  EXPECT_NE(accent::system_accent()[0], white) << "the colours of the desktop before the reset";
  EXPECT_FALSE(scroll_bars::current().overlay) << "the style of the desktop before the reset";
  EXPECT_EQ(os::appkit::notification_center::observer_count(), 0u);
  accent::watch();
  scroll_bars::watch();
  EXPECT_EQ(os::appkit::notification_center::observer_count(), observers);
}

TEST_F(Preferences, TheAppearanceGuardPassesOnlyChangesWithTwoAppearances) {
  namespace ak = os::appkit;
  const auto cls = ak::window_delegate_class();
  macos::appearance::install();
  macos::appearance::install();  // idempotent: the layer's method is wrapped once
  const auto light = std::make_shared<ak::NSAppearance>(ak::kAppearanceNameAqua);
  const auto dark = std::make_shared<ak::NSAppearance>(ak::kAppearanceNameDarkAqua);
  const std::any none, text = std::string("not an appearance");
  const std::any a_light = light, a_dark = dark;
  using Change = std::optional<std::pair<std::any, std::any>>;  // old, new; empty any: absent
  struct Case {
    const char* name;
    std::optional<std::string> key_path;
    std::any old_value, new_value;
    Change before;  // an earlier change of the same object
    bool reaches;
    const ak::NSAppearance* old_seen;
  };
  const Case cases[] = {
      {"no key path", std::nullopt, text, a_dark, {}, true, nullptr},
      {"another key path", "frame", text, text, {}, true, nullptr},
      {"no new value", "effectiveAppearance", a_light, none, {}, false, nullptr},
      {"two appearances", "effectiveAppearance", a_light, a_dark, {}, true, light.get()},
      {"a new value that is no appearance",
       "effectiveAppearance",
       a_light,
       text,
       {},
       false,
       nullptr},
      {"neither is an appearance", "effectiveAppearance", text, text, {}, false, nullptr},
      {"no old one, nothing remembered", "effectiveAppearance", none, a_dark, {}, true, dark.get()},
      {"no old one, the last remembered", "effectiveAppearance", text, a_dark,
       Change{{a_light, none}}, true, light.get()},
  };
  // Each case observes an object of its own, alive to the end so that no address repeats.
  std::vector<std::unique_ptr<ak::Object>> windows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::sim::reset();
    const ak::Object& window =
        *windows.emplace_back(std::make_unique<ak::Object>(ak::objc::ns_object()));
    ak::Object delegate(cls);
    const auto send = [&](std::optional<std::string> key, const std::any& o, const std::any& n) {
      auto change = std::make_shared<ak::ChangeDictionary>();
      if (o.has_value()) (*change)[ak::kKeyValueChangeOldKey] = o;
      if (n.has_value()) (*change)[ak::kKeyValueChangeNewKey] = n;
      delegate.send(ak::kObserveValueSelector,
                    {ak::ObservedChange{std::move(key), &window, change, nullptr}});
    };
    if (c.before) send("effectiveAppearance", c.before->first, c.before->second);
    send(c.key_path, c.old_value, c.new_value);
    const std::vector<ak::ObservedChange> got = look::observed();
    ASSERT_EQ(got.size(), c.reaches ? 1u : 0u);
    if (!c.reaches || !c.old_seen) continue;
    const std::any& old_value = got[0].change->at(ak::kKeyValueChangeOldKey);
    EXPECT_EQ(std::any_cast<std::shared_ptr<ak::NSAppearance>>(old_value).get(), c.old_seen);
  }
}

}  // namespace
}  // namespace preferences_test
}  // namespace quon::platform
