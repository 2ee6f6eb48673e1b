// The main-window host's drag-out start.
#include <memory>
#include <utility>

#include "quon/window/drag_out.h"
#include "quon/window/host.h"
#include "quon/window/present.h"

namespace quon::window {

void WindowHost::start_drag_out() {
  std::optional<runtime::host::drag_out::Request> request = rt_->take_drag_out();
  if (!request) return;
  std::shared_ptr<std::vector<runtime::input::DragEndEntry>> outcomes = rt_->drag_outcomes();
  // The outcome waits for the next turn, which the wake brings.
  platform::drag_out::OutcomeHandler done =
      [key = request->key, outcomes, handle = handle_](platform::drag_out::Outcome o) mutable {
        if (outcomes) outcomes->push_back({std::move(key), o});
        handle.wake();
      };
  if (!win_) return done(platform::drag_out::Outcome::Cancelled);
  std::optional<element::DragImage> image;
  if (!request->item.image && renderer_ && gpu_) {
    const gpu::SurfaceConfiguration& c = win_->config;
    image = drag_out::snapshot(gpu_->device, gpu_->queue, *renderer_, c.width, c.height,
                               view_format(c.format, rt_->window().blend), rt_->clear_color(),
                               {request->box_origin[0], request->box_origin[1],
                                request->box_size[0], request->box_size[1]},
                               rt_->window().scale);
  }
  drag_out::begin(*win_->window, std::move(*request), std::move(image), std::move(done));
}

}  // namespace quon::window
