// The desk host's operations: request service, visibility, closing, placement and rendering.
#include "quon/app/desktop_host.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/window_services.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/runtime/selection/press.h"
#include "quon/runtime/selection/secondary.h"
#include "quon/tooling/trace_file.h"
#include "quon/tooling/tree.h"
#include "quon/window/present.h"

namespace quon::app {

namespace wd = window::desktop;

namespace {

constexpr int kRequestPasses = 8;

// The application's placement, read on the virtual desktop: an offset from the origin of a
// display (or of the one under the pointer) at the window's own size.
wd::PlacementRequest request_of(const Placement& p, wd::Frame frame) {
  return tooling::headless::placement_request(
      {p.relative == Placement::Relative::Pointer, p.display, p.x, p.y}, frame);
}

}  // namespace

DeskHost::DeskHost(std::shared_ptr<Shared> shared, std::unique_ptr<runtime::Core> runtime,
                   DeskSettings settings)
    : shared_(std::move(shared)), rt_(std::move(runtime)), s_(std::move(settings)) {
  scale_ = rt_->scale;
  placed_.key = s_.key;
  placed_.frame = {0, 0, rt_->viewport[0], rt_->viewport[1]};
  shown_ = s_.shown;
  runtime::host::window_shown(*rt_, shown_);
  shared_->main_visible.store(shown_, std::memory_order_release);
  // The virtual desktop is a tooling run: chords are recorded, never registered with the system.
  shortcuts_.emplace(platform::service::register_app_shortcuts(
      shared_->shortcuts, shortcut_queue(shared_), nullptr, true));
  menus_.emplace(platform::native_menu::Guard::attach(shared_->menus, true));
}

DeskHost::~DeskHost() {
  // Callbacks still waiting hear that the window is gone.
  end_popups();
  runtime::host::pump_file_dialogs(*rt_);
}

void DeskHost::move_to(wd::Frame frame) {
  placed_.frame = frame;
  runtime::host::move_window(*rt_, frame.x, frame.y, frame.width, frame.height, scale_);
}

void DeskHost::open_on(const wd::VirtualDesktop& desktop) {
  wd::open_on(placed_, desktop, placed_.frame.width, placed_.frame.height, s_.pixel_size);
  move_to(placed_.frame);
}

DeskHost::Shown DeskHost::show(bool open) {
  if (closed_) return {};
  if (!shown_) {
    if (!s_.front) runtime::host::commit_in_full(*rt_);
    shown_ = true;
    runtime::host::window_shown(*rt_, true);
    shared_->main_visible.store(true, std::memory_order_release);
  }
  return {true, open || s_.front};
}

void DeskHost::hide() {
  if (!shown_) return;
  hidden_at_ = ++runtime::host::WindowServices::HIDES;
  end_popups();
  runtime::host::pump_file_dialogs(*rt_);
  runtime::input::flush_pointer(*rt_);
  shown_ = false;
  runtime::host::window_shown(*rt_, false);
  shared_->main_visible.store(false, std::memory_order_release);
}

void DeskHost::close() {
  if (closed_) return;
  if ((shown_ || !s_.hide_on_close) && s_.close_hook) {
    run_hook([this](Tx& tx) {
      s_.close_hook(tx);
      return 0;
    });
  }
  hide();
  if (s_.hide_on_close) return;
  end_popups();
  runtime::host::pump_file_dialogs(*rt_);
  closed_ = true;
}

void DeskHost::end_popups() {
  if (rt_->turn_state.popup_queue.empty()) return;
  runtime::host::stop_popup_menus(*rt_);
}

DeskHost::Shown DeskHost::apply(const Visibility& v) {
  switch (v.kind) {
    case Visibility::Kind::Open:
      return show(true);
    case Visibility::Kind::Show:
      return show(false);
    case Visibility::Kind::Hide:
      hide();
      return {};
    case Visibility::Kind::Close:
      close();
      return {};
  }
  return {};
}

DeskHost::Front DeskHost::step(const wd::VirtualDesktop& desktop, double t) {
  Shown out;
  shortcuts_->drain();
  menus_->drain();
  Shared::Served served = shared_->take_requests(*rt_, &*menus_);
  if (served.needs_frame) runtime::host::invalidate(*rt_);
  Requests& block = served.block;
  if (block.quit) quit_ = true;
  if (block.origin) {
    const auto [x, y] = desktop.to_points({block.origin->first, block.origin->second});
    if (x != placed_.frame.x || y != placed_.frame.y)
      move_to({x, y, placed_.frame.width, placed_.frame.height});
  }
  if (block.placement) {
    wd::place_window(placed_, desktop, request_of(*block.placement, placed_.frame), t);
    move_to(placed_.frame);
  }
  if (block.visibility) {
    const Shown s = apply(*block.visibility);
    out.shown |= s.shown;
    out.front |= s.front;
  }
  if (block.focus_request && shown_) out.front = true;

  // The window requests of the runtime's handlers, and the pop-ups they left; a pass whose
  // handlers asked for another request is followed by one more.
  for (int pass = 0; pass < kRequestPasses; ++pass) {
    const auto request = runtime::host::take_window_request(*rt_);
    if (request == el::tx::WindowRequest::Close) close();
    if (request == el::tx::WindowRequest::Stronger) quit_ = true;
    if (shown_) {
      runtime::host::popup_menus_headless(*rt_);
    } else {
      end_popups();
      if (rt_->host_state.file_dialog)
        runtime::host::fail_file_dialog(*rt_,
                                        "cannot open a file dialog while the window is hidden");
    }
    if (!rt_->turn_state.effects.window_request || quit_) break;
  }
  return {out.shown || out.front, out.front};
}

bool DeskHost::has_requests() const {
  return shared_->has_pending() || rt_->turn_state.effects.window_request.has_value() ||
         shortcuts_->pending();
}

void DeskHost::deliver(const wd::ScriptEvent& event, wd::Point at) {
  using K = wd::ScriptEvent::Kind;
  const auto* input = std::any_cast<tooling::ScriptInput>(&event.input);
  if (event.kind == K::DragLeft) {
    // The desk's own notice that a file drag went to another window.
    if (rt_->host_state.file_drag.active) runtime::host::file_drag_cancelled(*rt_);
  } else if (input) {
    // The desk routes menus, pop-up menus, file dialogs and shortcuts itself: what reaches a
    // window cannot be refused.
    (void)tooling::headless::try_deliver(*rt_, *input, {at.x, at.y}, delivery_, {});
    placed_.frame.width = rt_->viewport[0];
    placed_.frame.height = rt_->viewport[1];
  }
  runtime::host::invalidate(*rt_);
}

std::optional<wd::Point> DeskHost::pointer() const {
  const auto& p = rt_->input_state.pointer;
  if (!p.inside) return std::nullopt;
  return wd::Point{p.x, p.y};
}

void DeskHost::start_trace() {
  runtime::frame::set_interaction_log(*rt_, true);
  if (rt_->input_state.transcript) rt_->input_state.transcript->lines.clear();
}

void DeskHost::trace_frame(window::trace::Trace& trace, double t_ms, double cpu_ms) {
  if (auto* file = dynamic_cast<tooling::trace::Trace*>(&trace))
    file->write_frame(tooling::trace::read_frame(*rt_), {}, t_ms, cpu_ms);
}

std::optional<std::string> DeskHost::tree(double t, std::string_view windows) {
  nlohmann::json doc = tooling::trace::tree_json(*rt_, t);
  if (placed_.placed) doc["placed"] = nlohmann::json::parse(*placed_.placed, nullptr, false);
  doc["windows"] = nlohmann::json::parse(windows, nullptr, false);
  return doc.dump(2);
}

std::optional<wd::Point> DeskHost::point_of_key(const std::string& key) const {
  // Elements, then link targets, then named highlights, where the last frame painted them.
  const std::optional<std::array<float, 2>> at = runtime::selection::keyed::rect_of_key(*rt_, key);
  if (!at) return std::nullopt;
  return wd::Point{(*at)[0], (*at)[1]};
}

std::expected<void, std::string> DeskHost::press_shortcut(const std::string& chord) {
  const auto parsed = element::Shortcut::from_str(chord);
  if (!parsed) return std::unexpected(parsed.error().message());
  if (auto done = platform::service::trigger(*shortcuts_->control(), *parsed); !done)
    return std::unexpected(done.error().message());
  return {};
}

std::expected<void, std::string> DeskHost::activate_menu_item(const std::string& id) {
  if (auto r = platform::native_menu::activate_item(shared_->menus, id); !r)
    return std::unexpected(r.error().message());
  return {};
}

window::HostStatus DeskHost::reopen_status() const {
  window::HostStatus st;
  st.hide_sequence = hidden_at_;
  st.reopenable = !closed_ && !s_.unavailable;
  st.shown = shown_;
  st.keeps_running = s_.primary;
  return st;
}

bool DeskHost::reopen(bool any_visible) {
  if (!s_.reopen_hook || closed_) return false;
  return run_hook([&](Tx& tx) { return s_.reopen_hook(any_visible, tx); });
}

DeskHost::Front DeskHost::show_for_reopen() {
  const Shown s = show(true);
  return {s.shown, s.front};
}

std::expected<void, std::string> DeskHost::answer_popup_menu(std::optional<std::string> id) {
  auto picked = runtime::host::popup_menu_pick(*rt_, std::move(id));
  if (!picked) return std::unexpected(picked.error().message());
  return {};
}

std::expected<void, std::string> DeskHost::answer_file_dialog(std::optional<std::string> path) {
  auto answered = runtime::host::answer_open_file_dialog(*rt_, std::move(path));
  if (!answered) return std::unexpected(answered.error().message());
  return {};
}

void DeskHost::render(const gpu::Device& device, const gpu::Queue& queue,
                      const wd::WindowTarget& target, uint32_t width, uint32_t height, double,
                      double) {
  // Colours blended in sRGB space are written through the plain view, unconverted.
  const gpu::TextureFormat format = rt_->paint_state.srgb_blending
                                        ? gpu::TextureFormat::Rgba8Unorm
                                        : gpu::TextureFormat::Rgba8UnormSrgb;
  if (!renderer_) {
    auto made = render::Renderer::create(device, format);
    if (!made) {
      base::log_line("quon: ", "window " + s_.key + ": " + made.error().message());
      return;
    }
    renderer_.emplace(std::move(*made));
  } else if (format_ != format) {
    if (auto set = renderer_->set_format(device, format); !set) return;
  }
  format_ = format;
  // A paint list kept since the last draw into the same texture draws the same pixels, unless
  // springs run in the shader.
  const auto c = runtime::motion::clear_color(*rt_);
  Drawn now{rt_->paint_state.paint_builds, target.texture,   width, height, format,
            {c[0], c[1], c[2], c[3]},      rt_->images.get()};
  // Native surfaces show frames pushed from outside the paint list.
  kept_ = drawn_ && *drawn_ == now && !rt_->paint_state.gpu_springs &&
          rt_->paint_state.surface_draws.empty();
  if (kept_) return;
  drawn_.reset();
  auto encoder = device.create_command_encoder({"frame"});
  if (!encoder) return;
  const gpu::TextureView& view = rt_->paint_state.srgb_blending ? target.plain : target.view;
  const window::PresentFrame frame =
      window::frame_of(device, queue, *renderer_, *rt_, view, format, width, height);
  if (!window::encode(frame, *encoder)) return;
  if (window::submit(frame, *encoder)) drawn_ = std::move(now);
}

std::optional<bool> DeskHost::root_fill() const {
  const runtime::FillTone fill = runtime::motion::root_fill_state(*rt_);
  if (fill == runtime::FillTone::Unknown) return std::nullopt;
  return fill == runtime::FillTone::Dark;
}

}  // namespace quon::app
