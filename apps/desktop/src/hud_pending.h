// A stand-in for the heads-up display until its library lands: the overlay's state, the
// handle the shell holds and the three overlay hooks, with the least behaviour (the handle
// records what it is told; the view is an empty root).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "apps/desktop/shell/shell.h"
#include "quon/element/el.h"
#include "quon/element/tx.h"
#include "quon/window/overlay/requests.h"

namespace vorlane::hud {

struct HudState {
  uint8_t phase = 0;  // 0 hidden, 1 entering, 2 shown, 3 leaving
  double phase_start = 0;
  double last_tick = 0;
  float level = 0;
  std::array<float, 5> bars{0.15f, 0.15f, 0.15f, 0.15f, 0.15f};
  uint8_t mode = 0;  // 0 idle, 1 listening, 2 processing
};

struct Overlay {
  HudState hud;
  std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
  std::optional<quon::window::overlay::OverlayHandle<Overlay>> overlay;
  bool visible = false;
};

class HudHandle final : public shell::HudControl {
 public:
  explicit HudHandle(quon::window::overlay::OverlayHandle<Overlay> handle)
      : handle_(std::move(handle)) {}
  void sync(bool recording, bool busy, bool show_indicator) override;
  void set_level(float level) override;

 private:
  quon::window::overlay::OverlayHandle<Overlay> handle_;
};

void overlay_setup(Overlay& overlay, quon::window::overlay::Redraw<Overlay> wake);
bool overlay_poll(Overlay& overlay, quon::element::Tx& tx);
quon::element::El overlay_view(const Overlay& overlay);

}  // namespace vorlane::hud
