// Between events: the start of each loop turn, the deadline the loop sleeps until, the work
// before it sleeps, and the window requests the runtime made.
#include <cmath>
#include <utility>
#include <vector>

#include "quon/platform/drop.h"
#include "quon/platform/ready_signal.h"
#include "quon/window/host.h"

namespace quon::window {

namespace {
constexpr auto k16ms = std::chrono::milliseconds(16);

std::optional<Instant> earliest(std::initializer_list<std::optional<Instant>> list) {
  std::optional<Instant> best;
  for (const auto& i : list)
    if (i && (!best || *i < *best)) best = i;
  return best;
}
}  // namespace

void WindowHost::begin_turn(os::window::ActiveLoop& loop, os::window::StartCause cause) {
  // One redraw per turn, however many of its steps ask for one.
  bool asked = false;
  auto redraw = [&] {
    if (!std::exchange(asked, true)) request_redraw();
  };
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (!started_) return;
  meter_.turn(
      cause == os::window::StartCause::ResumeTimeReached || cause == os::window::StartCause::Poll,
      cause.early());
  const Instant at = now();
  if (win_ && win_->shadow) win_->shadow->turn();
  if (win_) {
    FirstFrame& ff = win_->first_frame;
    if (ff.requested_at && *ff.requested_at <= at) {
      if (at < ff.deadline) {
        ff.requested_at = at + k16ms;
        redraw();
      } else {
        ff.requested_at.reset();
        if (ff.launch) {
          ff.frame_ready = true;
          const bool was = std::exchange(ff.requested, false);
          if (was) {
            win_->show(true);
            win_->shown = true;
            win_->occluded = false;
            rt_->window().visible = true;
            apply_requests(loop);
            redraw();
          }
          store_visible();
        } else {
          std::lock_guard lock(shared_->mutex);
          shared_->last_error = "launcher first frame was not ready within two seconds";
        }
      }
    }
  }
  if (retry_ && *retry_ <= at) {
    retry_.reset();
    if (win_) {
      win_->occluded = false;
      if (settings_.hidden_until_first_frame || win_->shown) redraw();
    }
  }
  if (win_ && !win_->shown && hidden_pace_.take_due(at)) redraw();
  if (cause == os::window::StartCause::WaitCancelled || cause == os::window::StartCause::Init)
    return;
  const auto due = runtime_wake_at();
  if (!due || *due > at) return;
  // The turn without drawing; true when it changed something.
  auto turn_only = [&] {
    bool changed;
    if (rt_->input_queued()) {
      const uint64_t before = rt_->window().frames;
      rt_->frame(seconds(at));
      changed = rt_->window().frames != before;
    } else {
      rt_->window().now = seconds(at);
      changed = rt_->poll_wakes();
    }
    apply_requests(loop);
    return changed;
  };
  if (!win_ || !win_->shown) {
    const bool queued = rt_->input_queued();
    const bool changed = turn_only();
    if (win_ && settings_.hidden_until_first_frame && changed) {
      // A hidden window redraws its changes at most four times a second.
      if (queued || win_->first_frame.requested_at || hidden_pace_.changed(at)) redraw();
    }
    return;
  }
  if ((win_->occluded && !settings_.hidden_until_first_frame) ||
      (retry_ && *retry_ > at && !win_->first_frame.requested_at)) {
    turn_only();
    return;
  }
  if (idle_ && !hook_wants_frames() && signature_ && win_->presume_shown == 0) {
    using runtime::host::RedrawDemand;
    const RedrawDemand demand = rt_->redraw_demand();
    if (demand != RedrawDemand::Now) {
      apply_requests(loop);
      if (demand == RedrawDemand::Idle && !rt_->needs_frame()) return;
    }
  }
  win_->redraw_requested = true;
  redraw();
}

std::optional<Instant> WindowHost::next_deadline() {
  if (!win_) return runtime_wake_at();
  // While the display link runs its ticks bring the frames, and with them the runtime's wakes.
  const bool ticking = win_->link && win_->link->running();
  const auto wake = ticking ? std::nullopt : runtime_wake_at();
  const FirstFrame& ff = win_->first_frame;
  std::optional<Instant> hidden, continuous;
  if (!win_->shown) hidden = hidden_pace_.deadline();
  if (win_->shown && settings_.continuous_wake) continuous = now() + k16ms;
  const auto tick = awaiting_tick_ ? std::optional<Instant>(tick_due_) : std::nullopt;
  return earliest({wake, ff.requested_at, ff.ready_deadline(), retry_, hidden, continuous, tick});
}

bool WindowHost::step(os::window::ActiveLoop& loop) {
  loop_ = &loop;
  clock_->set_loop(&loop);
  if (awaiting_tick_ && now() >= tick_due_) {
    awaiting_tick_ = false;
    if (win_ && win_->shown) request_redraw();
  }
  feed_fn_key();
  if (std::vector<platform::drop::Step> steps =
          win_ ? platform::drop::take(*win_->window) : std::vector<platform::drop::Step>{};
      !steps.empty() && win_->shown) {
    for (platform::drop::Step& s : steps) {
      using K = platform::drop::Step::Kind;
      const auto kind = s.kind == K::Enter  ? InputRecord::Kind::DragEnter
                        : s.kind == K::Move ? InputRecord::Kind::DragMove
                        : s.kind == K::Drop ? InputRecord::Kind::Drop
                                            : InputRecord::Kind::DropCancel;
      rt_->file_drag({.kind = kind, .x = s.x, .y = s.y, .paths = std::move(s.paths)});
    }
    if (win_->occluded) {
      window_frame();
      apply_requests(loop);
    } else {
      request_redraw();
    }
  }
  if (win_) {
    FirstFrame& ff = win_->first_frame;
    const bool was_revealed = ff.revealed;
    if (!ff.frame_ready || (ff.launch && !ff.requested)) {
      if (ff.ready_due(now())) {
        ff.revealed = true;
        if (!was_revealed && !ready_given_) give_ready();
      }
    } else {
      const bool requested = std::exchange(ff.requested, false);
      ff.requested_at.reset();
      handle_.set_first_frame_ready();
      {
        std::lock_guard lock(shared_->mutex);
        shared_->last_error.reset();
      }
      ff.launch = true;
      ff.revealed = true;
      if (!was_revealed && !ready_given_) give_ready();
      if (requested) {
        reveal(loop, std::nullopt);
        apply_requests(loop);
      }
      store_visible();
    }
  }
  if (started_ && !closed_ && (!win_ || (!win_->shown && !settings_.hidden_until_first_frame)) &&
      rt_->input_queued()) {
    rt_->frame(std::nullopt);
    apply_requests(loop);
  }
  // The frames drawn by now are the ones the tree describes.
  if (win_ && win_->a11y)
    if (runtime::Core* core = rt_->core()) a11y::send_step(*win_->a11y, *core);
  sync_secure_input();
  return false;
}

void WindowHost::give_ready() {
  ready_given_ = true;
  if (settings_.on_ready) settings_.on_ready(handle_);
  if (!settings_.panel) platform::ready_signal::ready();
}

void WindowHost::apply_requests(os::window::ActiveLoop& loop) {
  if (auto title = rt_->take_title(); title && win_) win_->window->set_title(*title);
  for (int pass = 0; pass < 8; ++pass) {
    const bool minimise = std::exchange(rt_->window().minimise, false);
    const WindowRequest request = std::exchange(rt_->window().window_request, WindowRequest::None);
    if (request == WindowRequest::Close) {
      after_input(loop);
    } else if (request == WindowRequest::Quit) {
      loop.exit();
    } else if (minimise && win_ && win_->shown && !settings_.panel &&
               (!settings_.hidden_until_first_frame || win_->first_frame.revealed)) {
      win_->window->set_minimized(true);
    }
    if (closed_ || loop.exiting()) return;
    const bool visible = win_ && win_->shown;
    if ((visible && anim_ && win_->occluded) || (win_ && !visible && rt_->window().frame_request))
      apply_frame_request(false, rt_->window().now);
    if (rt_->window().window_request == WindowRequest::None && !rt_->window().minimise) break;
  }
}

void WindowHost::apply_frame_request(bool animate, double t) {
  if (!rt_->window().frame_request) return;
  const FrameRequest req = *std::exchange(rt_->window().frame_request, std::nullopt);
  std::optional<window::Size2> size;
  if (req.size) {
    const window::Size2 min = settings_.options.minimum_inner_size(settings_.default_inner_size);
    window::Size2 s = *req.size;
    s.first = std::max(s.first, min.first);
    s.second = std::max(s.second, min.second);
    if (const auto& max = settings_.options.max_inner_size) {
      s.first = std::min(s.first, max->first);
      s.second = std::min(s.second, max->second);
    }
    settings_.requested_inner_size = s;
    settings_.explicit_inner_size.reset();
    size = s;
  }
  if (!win_) return;
  auto ns = win_->window->ns_window();
  const auto screens = os::appkit::screens();
  const auto origin = screen_origin(*win_->window);
  if (!ns || screens.empty() || !origin) return;
  const float scale = backing_scale(*win_->window);
  const auto inner = win_->window->inner_size();
  const float width = size ? size->first : inner.width / scale;
  const float height = size ? size->second : inner.height / scale;
  // The visible frame of the window's screen, from the top left of the primary screen.
  const auto& primary = screens.front().frame;
  const os::appkit::NSScreen* screen = &screens.front();
  for (const auto& s : screens)
    if (ns->frame.x >= s.frame.x && ns->frame.x < s.frame.x + s.frame.width) screen = &s;
  const float vx = float(screen->frame.x);
  const float vy = float(primary.height - (screen->frame.y + screen->frame.height));
  const float vw = float(screen->frame.width), vh = float(screen->frame.height);
  float x = origin->first, y = origin->second;
  if (req.center) {
    x = vx + std::floor((vw - width) * 0.5f);
    y = vy + std::floor((vh - height) * 0.25f);
  } else {
    x = std::max(std::min(x, vx + vw - width), vx);
    y = std::max(std::min(y, vy + vh - height), vy);
  }
  const frame::Frame target = frame::snap({x, y, width, height}, scale);
  std::optional<motion::Spring> spring;
  if (req.animate)
    spring = motion::Spring::clamped(req.duration, 0);
  else if (!req.size && anim_)
    spring = anim_->spring;
  if (animate) {
    const frame::Frame current{origin->first, origin->second, inner.width / scale,
                               inner.height / scale};
    anim_ = frame::FrameAnim::retarget(anim_, spring, current, target,
                                       t + (req.animate ? double(req.delay) : 0.0));
    last_set_frame_ = current;
    expected_size_ = std::pair{target[2], target[3]};
    return;
  }
  anim_.reset();
  expected_size_ = std::pair{target[2], target[3]};
  set_content_origin(target[0], target[1]);
  win_->window->request_inner_size(os::window::Size{target[2], target[3]});
  if (auto o = screen_origin(*win_->window); o && rt_->set_scroll_origin(o->first, o->second))
    request_redraw();
}

}  // namespace quon::window
