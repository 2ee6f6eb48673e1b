// The menu-bar item: icon, tooltip and menu on the main thread; the user's choices arrive as
// TrayEvent values on a channel.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.h"

namespace vorlane::tray_menu {

struct TrayImage {
  std::vector<uint8_t> rgba;  // 4 bytes per pixel, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
  bool is_template = false;  // drawn from its alpha only, tinted for the menu bar

  // 8-bit RGB or RGBA PNGs; RGB gets alpha 255.
  static std::expected<TrayImage, std::string> from_png(std::span<const uint8_t> png,
                                                        bool is_template);
  // The built-in 32x32 microphone, a template image.
  static TrayImage default_icon();
};

struct TrayEvent {
  enum class Kind { Open, Settings, SetStyle, Quit };
  Kind kind;
  std::string style;  // SetStyle's style id, unchecked

  // Exact, case-sensitive: "open", "settings", "quit", "style:<id>"; none otherwise.
  static std::optional<TrayEvent> from_menu_id(std::string_view id);
  friend bool operator==(const TrayEvent&, const TrayEvent&) = default;
};

class TrayError {
 public:
  enum class Kind { Failed, Unsupported };
  static TrayError failed(std::string message) {
    return TrayError(Kind::Failed, std::move(message));
  }
  Kind kind() const { return kind_; }
  std::string message() const {
    return kind_ == Kind::Unsupported ? "no system tray on this platform" : message_;
  }

 private:
  TrayError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

struct TrayOptions {
  TrayImage icon;
  std::string tooltip;
  std::string prompt_mode;
  std::string last_translate;
  std::function<void()> wake;  // called after each event is queued
};

class Tray {
 public:
  // From any thread; the native objects are made on the main thread.
  static std::expected<std::pair<Tray, base::Receiver<TrayEvent>>, TrayError> create(
      TrayOptions options);

  // Rebuilds the whole menu for the current style.
  std::expected<void, std::string> set_prompt_mode(std::string_view prompt_mode,
                                                   std::string_view last_translate);

  Tray(Tray&& other) noexcept : live_(std::exchange(other.live_, false)) {}
  Tray& operator=(Tray&& other) noexcept;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  // Disconnects the events and removes the item from the menu bar.
  ~Tray();

 private:
  Tray() = default;
  void remove();
  bool live_ = true;
};

}  // namespace vorlane::tray_menu
