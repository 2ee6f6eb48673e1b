// A scripted stand-in for an application window on the desk: its frame, flags and answers are
// plain fields, and every call the desk makes is logged as one short line.
#pragma once

#include <fmt/core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quon/render/renderer.h"
#include "quon/window/desktop/composite.h"
#include "quon/window/desktop/desk.h"

namespace quon::window::desktop::testing {

struct Log {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class FakeWindow : public DeskWindow {
 public:
  FakeWindow(std::string key, Frame frame, Log* log = nullptr)
      : key_(std::move(key)), frame_(frame), log_(log) {}

  std::string key_;
  Frame frame_;
  Log* log_;
  bool visible_ = true, passes_ = false, floating_ = false, shadow_ = true;
  float radius_ = 0;
  // step answers, one per call (then nothing); requests left after each step.
  std::vector<Front> steps_{};
  int requests_ = 0;
  // Frames the runtime still wants; every advance takes one. The time steps advanced by.
  int needs_ = 0;
  std::vector<double> advanced_{};
  std::map<std::string, Point> elements_{};
  std::optional<Point> pointer_{};
  std::optional<std::string> shortcut_error_{"no such shortcut"};
  std::optional<std::string> menu_error_{"no such item"};
  bool popup_ = false, dialog_ = false;
  HostStatus status_{};
  bool handles_reopen_ = false;
  Front reopen_front_{true, true};
  // What render draws: the clear colour (premultiplied, linear) and boxes in window pixels.
  gpu::Color fill_{0, 0, 0, 0};
  std::vector<render::Instance> paint_{};
  int renders_ = 0;
  // Set: render leaves the texture as the last render drew it, and says so.
  bool keep_frame_ = false;

  void note(const std::string& s) {
    if (log_) log_->add(key_ + " " + s);
  }

  std::string key() const override { return key_; }
  Frame frame() const override { return frame_; }
  bool visible() const override { return visible_; }
  bool passes_pointer() const override { return passes_; }
  bool floating() const override { return floating_; }
  float corner_radius() const override { return radius_; }
  bool has_shadow() const override { return shadow_; }
  void open_on(const VirtualDesktop&) override {}
  Front step(const VirtualDesktop&, double) override {
    if (requests_ > 0) --requests_;
    if (steps_.empty()) return {};
    const Front f = steps_.front();
    steps_.erase(steps_.begin());
    return f;
  }
  bool has_requests() const override { return requests_ > 0; }
  bool needs_frame() const override { return needs_ > 0; }
  void advance(double dt) override {
    advanced_.push_back(dt);
    if (needs_ > 0) --needs_;
  }
  void set_focused(bool f) override { note(f ? "focus" : "blur"); }
  void deliver(const ScriptEvent& e, Point at) override {
    note(fmt::format("event {} at {},{}", static_cast<int>(e.kind), at.x, at.y));
  }
  void pointer_left() override { note("left"); }
  std::optional<Point> point_of_key(const std::string& k) const override {
    auto it = elements_.find(k);
    if (it == elements_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<Point> pointer() const override { return pointer_; }
  std::expected<void, std::string> press_shortcut(const std::string& chord) override {
    note("shortcut " + chord);
    if (shortcut_error_) return std::unexpected(*shortcut_error_);
    return {};
  }
  HostStatus reopen_status() const override { return status_; }
  bool reopen(bool any_visible) override {
    note(any_visible ? "reopen visible" : "reopen none visible");
    return handles_reopen_;
  }
  Front show_for_reopen() override {
    note("shown");
    visible_ = true;
    return reopen_front_;
  }
  std::expected<void, std::string> activate_menu_item(const std::string& id) override {
    note("menu " + id);
    if (menu_error_) return std::unexpected(*menu_error_);
    return {};
  }
  bool has_popup_menu() const override { return popup_; }
  std::expected<void, std::string> answer_popup_menu(std::optional<std::string> id) override {
    note("popup " + id.value_or("cancel"));
    if (!popup_) return std::unexpected(std::string("no pop-up menu is open"));
    popup_ = false;
    return {};
  }
  bool has_file_dialog() const override { return dialog_; }
  std::expected<void, std::string> answer_file_dialog(std::optional<std::string> path) override {
    note("dialog " + path.value_or("cancel"));
    if (!dialog_) return std::unexpected(std::string("no file dialog is open"));
    dialog_ = false;
    return {};
  }
  // Draws with the framework's renderer, as an application window does.
  void render(const gpu::Device& device, const gpu::Queue& queue, const WindowTarget& target,
              uint32_t width, uint32_t height, double, double) override;
  bool kept_frame() const override { return keep_frame_ && renderer_; }
  std::optional<bool> root_fill() const override { return std::nullopt; }

 private:
  std::optional<render::Renderer> renderer_{};
  std::optional<text::Atlas> atlas_{};
};

}  // namespace quon::window::desktop::testing
