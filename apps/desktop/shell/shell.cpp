#include "apps/desktop/shell/shell.h"

#include "quon/app/handle.h"

namespace vorlane::shell {

void Shell::on_snapshot(const api::EngineSnapshot& snapshot) {
  if (hud)
    hud->sync(snapshot.is_recording, snapshot.is_processing, snapshot.show_dictation_indicator);
  keep_in_dock = snapshot.keep_in_dock_on_close;
  if (!tray) return;
  if (style && *style == snapshot.prompt_mode) return;
  style = snapshot.prompt_mode;
  tray->show_style(*style);
}

void Shell::set_tray(std::shared_ptr<TrayControl> control, StyleSetter setter,
                     std::string current) {
  tray = std::move(control);
  set_style = std::move(setter);
  style = std::move(current);
}

void AppWindowControl::open() {
  handle_->open();
}

void AppWindowControl::set_dock_icon(bool show) {
  handle_->set_dock_icon(show);
}

void AppWindowControl::quit() {
  handle_->quit();
}

}  // namespace vorlane::shell
