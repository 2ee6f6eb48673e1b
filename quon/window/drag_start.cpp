// The hosts' drag-out start, and the main-window host's step.
#include <memory>
#include <utility>

#include "quon/window/drag_out.h"
#include "quon/window/host.h"
#include "quon/window/present.h"

namespace quon::window {

bool drag_out::Sessions::in_progress() const {
  return *waiting_ > 0 && platform::drag_out::session_running();
}

bool drag_out::start(HostRuntime& rt, const os::window::Window* window,
                     const std::function<std::optional<Canvas>()>& canvas,
                     std::function<void()> wake, Sessions* sessions) {
  std::optional<runtime::host::drag_out::Request> request = rt.take_drag_out();
  if (!request) return false;
  std::shared_ptr<std::vector<runtime::input::DragEndEntry>> outcomes = rt.drag_outcomes();
  std::shared_ptr<uint32_t> waiting = sessions ? sessions->waiting_ : nullptr;
  if (waiting) ++*waiting;
  platform::drag_out::OutcomeHandler done =
      [key = request->key, outcomes, waiting,
       wake = std::move(wake)](platform::drag_out::Outcome o) mutable {
        if (waiting) --*waiting;
        if (outcomes) outcomes->push_back({std::move(key), o});
        if (wake) wake();
      };
  if (!window) {
    done(platform::drag_out::Outcome::Cancelled);
    return true;
  }
  std::optional<element::DragImage> image;
  if (!request->item.image && canvas)
    if (const std::optional<Canvas> c = canvas(); c && c->gpu && c->renderer && c->config)
      image =
          snapshot(c->gpu->device, c->gpu->queue, *c->renderer, c->config->width, c->config->height,
                   view_format(c->config->format, rt.window().blend), rt.clear_color(),
                   {request->box_origin[0], request->box_origin[1], request->box_size[0],
                    request->box_size[1]},
                   rt.window().scale);
  begin(*window, std::move(*request), std::move(image), std::move(done));
  return true;
}

void WindowHost::start_drag_out() {
  drag_out::start(
      *rt_, win_ ? win_->window.get() : nullptr,
      [this]() -> std::optional<drag_out::Canvas> {
        if (!renderer_ || !gpu_) return std::nullopt;
        return drag_out::Canvas{gpu_.get(), &*renderer_, &win_->config};
      },
      [handle = handle_]() mutable { handle.wake(); }, &drag_sessions_);
}

}  // namespace quon::window
