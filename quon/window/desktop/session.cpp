// The desktop run's frame: events, stepping, the state log, composition and readback.
#include "quon/window/desktop/session.h"

#include <chrono>

#include "quon/runtime/core.h"
#include "quon/runtime/host/window_entries.h"
#include "quon/window/present.h"

namespace quon::window::desktop {

Session::Session(SessionSetup setup, const gpu::Device& device, const gpu::Queue& queue,
                 Compositor& compositor, render::Offscreen& output)
    : setup_(std::move(setup)),
      device_(device),
      queue_(queue),
      compositor_(compositor),
      output_(output),
      readback_(device, output),
      desk_(setup_.windows, setup_.origin, setup_.scale, setup_.chosen),
      log_(setup_.log ? setup_.log : std::make_shared<WindowStateLog>()) {
  if (!setup_.keycaps) return;
  const RunOptions::Keycaps& k = *setup_.keycaps;
  overlay_.emplace(k.corner, k.theme, k.presses, setup_.points.first, setup_.points.second,
                   setup_.scale);
  if (auto made = render::Renderer::create(device_, gpu::TextureFormat::Rgba8UnormSrgb))
    overlay_renderer_.emplace(std::move(*made));
}

bool Session::secure_focus() const {
  return desk_.key && desk_.focused && setup_.windows[*desk_.key]->secure_focus();
}

void Session::step_keycaps(double t, double dt) {
  if (!overlay_ || !overlay_renderer_) return;
  const bool secure = secure_focus();
  if (setup_.keycaps->show)
    for (const Routed& r : routed_)
      setup_.keycaps->show(*overlay_, setup_.events[r.event], r.press, r.secure || secure);
  routed_.clear();
  // The key window's root tells dark from light while the desk has focus.
  bool dark = setup_.keycaps->dark;
  if (desk_.key && desk_.focused)
    if (const auto fill = setup_.windows[*desk_.key]->root_fill()) dark = *fill;
  overlay_->frame(dark, t, dt);
}

void Session::draw_keycaps(const gpu::CommandEncoder& encoder) {
  if (!overlay_ || !overlay_renderer_) return;
  runtime::Core& rt = overlay_->runtime();
  (void)draw_over(device_, queue_,
                  {*overlay_renderer_, rt.text->atlas(), runtime::host::painted(rt).paint}, encoder,
                  output_.view, gpu::TextureFormat::Rgba8UnormSrgb, output_.width, output_.height);
}

void Session::preroll() {
  if (!needs_preroll(setup_.events)) return;
  desk_.settle(setup_.desktop, 0);
  for (DeskWindow* w : setup_.windows)
    w->advance(0);
  desk_.settle(setup_.desktop, 0);
}

std::expected<std::vector<ReadFrame>, std::string> Session::frame(uint64_t i) {
  const auto start = std::chrono::steady_clock::now();
  const double period = 1.0 / setup_.fps;
  const double t = static_cast<double>(i) * period;
  const double dt = i == 0 ? 0.0 : period;
  const size_t due = due_until(setup_.events, next_event_, t);
  for (; next_event_ < due; ++next_event_) {
    const ScriptEvent& event = setup_.events[next_event_];
    const bool shown = overlay_ && overlay_renderer_;
    const bool secure = shown && secure_focus();
    auto routed = desk_.route(event, setup_.desktop, t, setup_.accessory);
    if (!routed) return std::unexpected(routed.error());
    if (shown) routed_.push_back({next_event_, desk_.last_press(), secure});
  }
  step_windows(desk_, setup_.windows, setup_.desktop, t, dt);
  reporter_.report(desk_, setup_.windows.size(), t, *log_);

  const double cpu_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  step_keycaps(t, dt);
  // Only a frame read back is composed (and its windows drawn): each window redraws what
  // changed since its own last draw and the compositor compares with the last frame it
  // composed, so a composed frame is the same whichever frames before it were composed.
  const FrameOutputs outputs = outputs_for(setup_.plan, i);
  if (!outputs.read_back()) return std::vector<ReadFrame>{};
  compositor_.begin_frame();
  for (size_t index : desk_.order) {
    DeskWindow& w = *setup_.windows[index];
    if (!w.visible()) continue;
    const FrameInfo info{setup_.origin, setup_.scale, dt, cpu_ms,
                         desk_.key == index && desk_.focused};
    auto prepared = compositor_.prepare(w, index, info);
    if (!prepared) return std::unexpected(prepared.error());
  }
  auto encoder = device_.create_command_encoder({"desktop"});
  if (!encoder) return std::unexpected(encoder.error().message());
  compositor_.encode(*encoder, output_);
  draw_keycaps(*encoder);

  std::vector<ReadFrame> frames;
  for (auto& oldest : readback_.make_room())
    frames.push_back(std::move(oldest));
  readback_.copy(*encoder, outputs.shot(i));
  auto commands = encoder->finish();
  if (!commands) return std::unexpected(commands.error().message());
  gpu::CommandBuffer buffers[] = {*commands};
  auto submitted = queue_.submit(buffers);
  if (!submitted) return std::unexpected(submitted.error().message());
  readback_.submitted();
  for (auto& f : outputs.first_pixels ? readback_.drain() : readback_.ready())
    frames.push_back(std::move(f));
  return frames;
}

}  // namespace quon::window::desktop
