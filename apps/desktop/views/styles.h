// The styles page: its model (the chosen style, saved through the background services and put
// back when the save fails), the translate language table, and the page with its pop-up list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/widgets/element.h"

namespace vorlane::views {

// Only SignedIn counts as connected.
enum class AccountState : uint8_t { Unknown = 0, SignedOut = 1, SignedIn = 2 };

// At least 10 bytes, the first 10 being "translate_".
bool is_translate_style(std::string_view style);

struct Rules {
  std::string mode = "fast";  // the style shown as chosen
  std::string last_translate = "translate_en";
  std::optional<std::string> load_error;
  std::optional<std::string> save_error;
  std::optional<std::string> previous;  // restored when the pending save fails
  uint64_t seq = 0;                     // the latest save; older results are ignored
  bool loading = true;
  bool translate_open = false;

  // Each time the page is shown: loading, the pop-up closed, the settings asked for.
  void open(const shell::Services& services);
  void on_loaded(const shell::Result<api::SettingsState>& state);
  // True when an account must be connected first (nothing was saved).
  bool select_style(std::string_view style, AccountState account, const shell::Services& services);
  void on_saved(uint64_t saved_seq, std::string_view style,
                const shell::Result<api::SettingsState>& result);
};

namespace rules {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTranslateLanguages{
    {{"translate_en", "inglês"},
     {"translate_es", "espanhol"},
     {"translate_fr", "francês"},
     {"translate_de", "alemão"},
     {"translate_it", "italiano"},
     {"translate_pt", "português"},
     {"translate_ja", "japonês"},
     {"translate_zh", "chinês"},
     {"translate_ko", "coreano"},
     {"translate_ru", "russo"}}};

// The row of an identifier of exactly 12 bytes equal to a row's; none otherwise.
std::optional<size_t> translate_index(std::string_view style);
// The language name of the style; "inglês" when it is not in the table.
std::string_view translate_label(std::string_view style);
// The ten language names in table order.
std::vector<std::string> translate_choices();

// `spinner`: the loader's angle in radians.
widgets::El view(const Rules& rules, AccountState account, float spinner);
// Nothing, or the click catcher and the anchored language list.
std::vector<widgets::El> translate_popup(const Rules& rules);

}  // namespace rules

}  // namespace vorlane::views
