// The application's row builders: keys, fills and hover colours by the chosen flag, the check
// slot, and what each press does to the application state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apps/desktop/views/rows.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/tests/scripted_keys.h"
#include "apps/desktop/widgets/icons.h"
#include "apps/desktop/widgets/palette.h"
#include "quon/element/color.h"
#include "quon/element/handlers.h"

namespace vorlane::views {
namespace rows_test {

using quon::element::States;
using quon::element::Tx;
using quon::element::color::oklch;

void press(const El& row, State& state) {
  ASSERT_TRUE(row.handlers && row.handlers->on_press) << row.key_.value_or("?");
  Tx tx;
  row.handlers->on_press(States::of(state), tx);
}

// An sRGB byte as the renderer decodes it (IEC 61966-2-1), independent of the code under test.
float decode(int byte) {
  const double c = byte / 255.0;
  return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

TEST(Rows, WorkRowsMarkTheChosenOneAndANewAreaClearsTheRole) {
  testing::Rig rig;
  State& s = rig.state;
  s.onboarding.work = 1;
  s.onboarding.role = 2;
  std::vector<El> rows;
  onboarding::work_option_rows(rows, s.onboarding, {"a", "b", "c"});
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].key_, "onb-work-" + std::to_string(i));
    EXPECT_EQ(rows[i].role, "radio");
    EXPECT_EQ(rows[i].radii.top_left, 17);
  }
  // 1e-6: the float rounding of one sRGB decode.
  EXPECT_NEAR(rows[1].fill.r, decode(72), 1e-6);
  EXPECT_NEAR(rows[1].fill.g, decode(168), 1e-6);
  EXPECT_NEAR(rows[1].fill.b, decode(172), 1e-6);
  EXPECT_EQ(rows[1].hover_fill, Color{});
  EXPECT_EQ(rows[0].fill, oklch(0.155f, 0.004f, 240));
  EXPECT_NE(rows[0].hover_fill, Color{});
  EXPECT_NEAR(rows[0].hover_fill.a, 0.6f, 1e-6);

  press(rows[1], s);  // already chosen: the role survives
  EXPECT_EQ(s.onboarding.role, 2u);
  press(rows[2], s);
  EXPECT_EQ(s.onboarding.work, 2u);
  EXPECT_FALSE(s.onboarding.role);

  std::vector<El> roles;
  onboarding::role_option_rows(roles, s.onboarding, {"x", "y"});
  EXPECT_EQ(roles[1].key_, "onb-role-1");
  press(roles[1], s);
  EXPECT_EQ(s.onboarding.role, 1u);
}

TEST(Rows, MicrophoneRowsCountOnAndChooseByName) {
  testing::Rig rig;
  State& s = rig.state;
  s.onboarding.mic_device = "usb";
  std::vector<El> rows;
  size_t index = 4;
  onboarding::mic_option_rows(rows, s.onboarding, {{"", "Padrão"}, {"usb", "USB Mic"}}, index);
  EXPECT_EQ(index, 6u);
  EXPECT_EQ(rows[0].key_, "onb-mic-opt4");
  EXPECT_EQ(rows[1].key_, "onb-mic-opt5");
  EXPECT_EQ(rows[1].fill, widgets::palette::white(0.15f));
  EXPECT_EQ(rows[0].fill, Color{});
  EXPECT_EQ(rows[0].radii.top_left, 0);
  // The check slot keeps 14 points whether chosen or not.
  ASSERT_EQ(rows[0].children_.size(), 2u);
  EXPECT_EQ(rows[1].children_.size(), 2u);

  // The chosen one again: the list closes; the meter does not restart.
  s.onboarding.mic_list_open = true;
  press(rows[1], s);
  EXPECT_FALSE(s.onboarding.mic_list_open);
  EXPECT_EQ(rig.backend->count("start_mic_meter_on"), 0);
  // Another one outside the microphone step: stored, no meter.
  press(rows[0], s);
  EXPECT_EQ(s.onboarding.mic_device, "");
  EXPECT_EQ(rig.backend->count("start_mic_meter_on"), 0);
  // At the microphone step: the meter restarts and the deadline is 0.35 s on.
  s.onboarding.step = 3;  // the microphone step
  s.onboarding.now = 10;
  onboarding::mic_option_rows(rows, s.onboarding, {{"usb", "USB Mic"}}, index);
  press(rows.back(), s);
  EXPECT_EQ(rig.backend->count("start_mic_meter_on"), 1);
  EXPECT_TRUE(s.onboarding.save_scheduled);
  EXPECT_EQ(s.onboarding.save_deadline, 10.35);
}

TEST(Rows, SidebarRowsSelectTheirPage) {
  testing::Rig rig;
  State& s = rig.state;
  std::vector<El> rows;
  sidebar::nav_rows(rows, s,
                    {{"nav-home", "Início", &widgets::icons::HOUSE, View::Home},
                     {"nav-dict", "Dicionário", &widgets::icons::BOOK_OPEN, View::Dictionary}});
  EXPECT_EQ(rows[0].key_, "nav-home");
  EXPECT_EQ(rows[0].fill, oklch(0.2f, 0.004f, 240));  // current
  EXPECT_EQ(rows[1].fill, Color{});
  EXPECT_EQ(rows[1].radii.top_left, 14);
  press(rows[1], s);
  EXPECT_EQ(s.view, View::Dictionary);
  EXPECT_EQ(rig.backend->count("settings_state"), 1);
}

TEST(Rows, SectionRowsResetTheDialogsChoicesAndShowTheirSection) {
  testing::Rig rig;
  State& s = rig.state;
  s.settings.open_select = 0;
  s.settings.capture.source = testing::ScriptedKeys().source();
  s.settings.capture.begin();
  s.settings.save_error = "x";
  std::vector<El> rows;
  settings::section_rows(
      rows, s.settings,
      {{"set-general", "Geral", &widgets::icons::SLIDERS_HORIZONTAL, SettingsSection::General},
       {"set-account", "Conta", &widgets::icons::USER_ROUND, SettingsSection::Account}});
  EXPECT_EQ(rows[0].fill, oklch(0.22f, 0.004f, 240));
  EXPECT_EQ(rows[1].fill, Color{});
  press(rows[1], s);
  EXPECT_EQ(s.settings.section, SettingsSection::Account);
  EXPECT_EQ(s.settings.open_select, 2);
  EXPECT_FALSE(s.settings.capturing());
  EXPECT_FALSE(s.settings.save_error);
}

TEST(Operations, DisconnectOnlyOnceAndOnlyWhenLoaded) {
  testing::Rig rig;
  Settings& st = rig.state.settings;
  st.disconnect(rig.state.services);  // not loaded
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
  st.loaded = true;
  st.disconnecting = true;
  st.disconnect(rig.state.services);  // already running
  EXPECT_EQ(rig.backend->count("save_settings"), 0);
  st.disconnecting = false;
  st.load_error = "a";
  st.save_error = "b";
  st.disconnect(rig.state.services);
  EXPECT_TRUE(st.disconnecting);
  EXPECT_FALSE(st.load_error);
  EXPECT_FALSE(st.save_error);
  EXPECT_EQ(rig.backend->count("save_settings"), 1);
  EXPECT_FALSE(rig.backend->inner->engine_snapshot().has_api_token);
  EXPECT_EQ(rig.backend->inner->engine_snapshot().prompt_mode, "fast");
}

TEST(Operations, EditWordOpensTheDialogOnTheWord) {
  Dictionary d;
  d.message = "old";
  d.edit_word("Vorlane");
  EXPECT_FALSE(d.message);
  EXPECT_EQ(d.editing, "Vorlane");
  EXPECT_EQ(d.input.text, "Vorlane");
  EXPECT_TRUE(d.input.focused);
  EXPECT_TRUE(d.dialog_open);
}

}  // namespace rows_test
}  // namespace vorlane::views
