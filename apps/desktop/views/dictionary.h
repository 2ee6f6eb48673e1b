// The dictionary page: its model (the terms, changed at once and saved through the background
// services, rolled back when the save fails), the word dialog's validation, and the two views.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/widgets/element.h"
#include "quon/edit/text_edit.h"

namespace vorlane::views {

struct Dictionary {
  quon::edit::TextEdit input;  // the dialog's word field
  std::optional<std::string> load_error;
  // Validation or save message: inside the dialog while it is open, above the page otherwise.
  std::optional<std::string> message;
  std::optional<std::vector<std::string>> terms;   // none until the first load succeeds
  std::optional<std::string> editing;              // the term edited, as stored; none: adding
  std::optional<std::vector<std::string>> backup;  // the list before the unconfirmed save
  uint64_t save_seq = 0;
  bool loading = true;
  bool dialog_open = false;

  // Asks for the settings state; the reply reaches on_loaded.
  void open(const shell::Services& services);
  void on_loaded(const shell::Result<api::SettingsState>& state);
  void on_saved(uint64_t seq, const shell::Result<api::SettingsState>& result);
  // Validates the field and saves the list with the word added or replaced.
  void save_word(const shell::Services& services);
  // Shows the new list at once and saves it; nothing before the first load.
  void persist_terms(std::vector<std::string> list, const shell::Services& services);
  // Saves the list without every entry exactly equal to the term.
  void delete_term(std::string_view term, const shell::Services& services);
  // Opens the dialog empty, for adding.
  void add_word();
  // Opens the dialog on an existing term.
  void edit_word(std::string_view word);
  // Closes the dialog; the message stays.
  void close_dialog();
};

namespace dictionary {

// The text split at White_Space, empty pieces dropped, joined by one space.
std::string normalize_word(std::string_view text);

widgets::El view(const Dictionary& dictionary, float spinner);
widgets::El dialog(const Dictionary& dictionary);

}  // namespace dictionary

}  // namespace vorlane::views
