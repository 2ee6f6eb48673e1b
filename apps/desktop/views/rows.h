// The application's row builders: the first-run flow's work-area, role and microphone choices,
// the sidebar's page rows and the settings dialog's section rows. Each row is keyed, rounded,
// filled when chosen, tinted on hover, shows the pointing hand, and its press changes the
// application state. (The pop-up option list's rows are the widgets' own.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"

namespace vorlane::views {

using widgets::Color;
using widgets::El;
using widgets::Icon;

namespace onboarding {

// "onb-work-{index}": choosing another work area clears the role.
El work_option_row(std::string key, std::string_view label, bool chosen, size_t index);
// "onb-role-{index}".
El role_option_row(std::string key, std::string_view label, bool chosen, size_t index);
void work_option_rows(std::vector<El>& out, const Onboarding& model,
                      const std::vector<std::string>& labels);
void role_option_rows(std::vector<El>& out, const Onboarding& model,
                      const std::vector<std::string>& labels);

struct Device {
  std::string name;   // the identity
  std::string label;  // what the row shows
};
// "onb-mic-opt{n}" with n counted on from `index`, one row per device; the chosen one is the
// device whose name equals the onboarding's microphone.
void mic_option_rows(std::vector<El>& out, const Onboarding& model, std::vector<Device> devices,
                     size_t& index);

}  // namespace onboarding

namespace sidebar {

struct PageItem {
  std::string_view key;
  std::string_view label;
  const Icon* icon;
  View page;
};
// One navigation row per page, current when it is the state's page; a press selects it.
void nav_rows(std::vector<El>& out, const State& state, const std::vector<PageItem>& items);

}  // namespace sidebar

namespace settings {

struct SectionItem {
  std::string_view key;
  std::string_view label;
  const Icon* icon;
  SettingsSection section;
};
El section_row(const SectionItem& item, bool current);
// One row per section, current when it is the dialog's section; a press resets the dialog's
// transient choices and shows the section.
void section_rows(std::vector<El>& out, const Settings& model,
                  const std::vector<SectionItem>& items);

}  // namespace settings

}  // namespace vorlane::views
