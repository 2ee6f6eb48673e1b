// The platform controls the application state holds, each behind a narrow interface; every
// one is optional (a headless run has none) and users check for presence first.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/backend/engine_snapshot.h"

namespace quon::app {
class AppHandle;
}

namespace vorlane::shell {

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void open() = 0;
  virtual void set_dock_icon(bool show) = 0;
  virtual void quit() = 0;
};

class HudControl {
 public:
  virtual ~HudControl() = default;
  virtual void sync(bool recording, bool busy, bool show_indicator) = 0;
  // From any thread.
  virtual void set_level(float level) = 0;
};

class TrayControl {
 public:
  virtual ~TrayControl() = default;
  // From any thread.
  virtual void show_style(const std::string& style) = 0;
};

// Nothing, or the failure's message.
using StyleSetter = std::function<std::optional<std::string>(const std::string& style)>;

struct Shell {
  std::vector<std::any> keep;  // kept alive with the state (the hotkey service)
  std::optional<std::string> style;
  std::unique_ptr<WindowControl> window;
  std::shared_ptr<HudControl> hud;  // shared with the levels' forwarder
  std::shared_ptr<TrayControl> tray;
  StyleSetter set_style;
  bool keep_in_dock = true;
  bool dock_hidden = false;

  // The HUD follows the engine; the menu is rebuilt only when the style's bytes change.
  void on_snapshot(const api::EngineSnapshot& snapshot);
  void set_tray(std::shared_ptr<TrayControl> control, StyleSetter setter, std::string style);
};

// The main window and the Dock icon through the framework's application handle.
class AppWindowControl final : public WindowControl {
 public:
  explicit AppWindowControl(std::shared_ptr<quon::app::AppHandle> handle)
      : handle_(std::move(handle)) {}
  void open() override;
  void set_dock_icon(bool show) override;
  void quit() override;

 private:
  std::shared_ptr<quon::app::AppHandle> handle_;
};

}  // namespace vorlane::shell
