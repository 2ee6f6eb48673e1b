// Show, hide, fades and prewarming of an overlay panel.
#include "quon/platform/panel_presence.h"

#include "os/appkit/animation.h"

namespace quon::platform {

struct PanelPresence::State {
  PresenceWindow window;
  Presence presence;
  std::shared_ptr<bool> fading;
  std::shared_ptr<bool> prewarming;
  bool alive = true;
};

struct PanelPresence::Prewarm::State {
  std::shared_ptr<PanelPresence::State> panel;
};

PanelPresence::PanelPresence(PresenceWindow window, bool exclude, std::shared_ptr<bool> prewarming,
                             std::shared_ptr<bool> fading)
    : state_(std::make_shared<State>()) {
  state_->window = std::move(window);
  state_->presence.exclude = exclude;
  state_->prewarming = prewarming ? std::move(prewarming) : std::make_shared<bool>(false);
  state_->fading = fading ? std::move(fading) : std::make_shared<bool>(false);
  *state_->prewarming = false;
  *state_->fading = false;
}

PanelPresence::~PanelPresence() {
  state_->alive = false;
}

const Presence& PanelPresence::presence() const {
  return state_->presence;
}

bool PanelPresence::fading() const {
  return *state_->fading;
}

bool PanelPresence::prewarming() const {
  return *state_->prewarming;
}

namespace panel_presence_impl {

// Without an animation context nothing would ever end a fade: it happens at once.
std::chrono::nanoseconds effective(std::chrono::nanoseconds fade) {
  return os::appkit::animation_context_available() ? fade : std::chrono::nanoseconds(0);
}

}  // namespace panel_presence_impl

void PanelPresence::show(std::chrono::nanoseconds fade_for) {
  fade_for = panel_presence_impl::effective(fade_for);
  State& s = *state_;
  Presence& p = s.presence;
  ++p.generation;
  p.shown = true;
  s.window.set_sharing_type(p.exclude ? kSharingNone : kSharingReadOnly);
  // A panel left on another Space comes to the active one once its behaviour is set again.
  const uint64_t behavior = s.window.collection_behavior();
  if (behavior & kCanJoinAllSpaces) {
    if (!s.window.is_visible()) {
      s.window.set_collection_behavior(0);
      s.window.set_collection_behavior(behavior);
    } else if (!s.window.is_on_active_space()) {
      s.window.order_out();
      s.window.set_collection_behavior(0);
      s.window.set_collection_behavior(behavior);
    }
  }
  if (!s.window.is_visible()) {
    if (fade_for != std::chrono::nanoseconds(0)) s.window.set_alpha(0);
    s.window.order_front_regardless();
  }
  fade(fade_for, p.generation, 1);
}

void PanelPresence::hide(std::chrono::nanoseconds fade_for) {
  fade_for = panel_presence_impl::effective(fade_for);
  State& s = *state_;
  Presence& p = s.presence;
  *s.fading = false;
  s.window.set_ignores_mouse(true);
  ++p.generation;
  if (fade_for == std::chrono::nanoseconds(0)) p.shown = false;
  fade(fade_for, p.generation, 0);
  s.window.resign_key();
  // A fade-out still running stays out of capture when asked.
  s.window.set_sharing_type(p.exclude && p.shown ? kSharingNone : kSharingReadOnly);
}

void PanelPresence::fade(std::chrono::nanoseconds duration, uint64_t generation, double alpha) {
  const bool animated = duration != std::chrono::nanoseconds(0);
  *state_->fading = animated;
  if (os::appkit::animation_context_available()) {
    os::appkit::begin_animation_group();
    os::appkit::set_animation_duration(std::chrono::duration<double>(duration).count());
    if (animated) {
      os::appkit::set_animation_completion([state = state_, generation, out = alpha == 0] {
        State& s = *state;
        if (!s.alive || generation != s.presence.generation) return;
        *s.fading = false;
        if (out) {
          s.presence.shown = false;
          s.window.order_out();
          s.window.set_sharing_type(kSharingReadOnly);
        } else if (!s.presence.shown) {
          s.window.order_out();
        }
      });
    }
    state_->window.set_animator_alpha(alpha);
    os::appkit::end_animation_group();
  }
  if (!animated) {
    state_->window.set_alpha(alpha);
    if (!state_->presence.shown) state_->window.order_out();
  }
}

uint8_t PanelPresence::set_capture_exclusion(bool on) {
  Presence& p = state_->presence;
  p.exclude = on;
  state_->window.set_sharing_type(p.shown && on ? kSharingNone : kSharingReadOnly);
  return on ? 2 : 0;
}

PanelPresence::Prewarm PanelPresence::prewarm() {
  State& s = *state_;
  s.window.set_alpha(0);
  s.window.set_ignores_mouse(true);
  if (!s.window.is_visible()) s.window.order_front_regardless();
  *s.prewarming = true;
  return Prewarm(std::make_shared<Prewarm::State>(Prewarm::State{state_}));
}

PanelPresence::Prewarm::~Prewarm() {
  if (!state_) return;
  PanelPresence::State& s = *state_->panel;
  *s.prewarming = false;
  if (s.alive && !s.presence.shown) s.window.order_out();
}

}  // namespace quon::platform
