// The material host view, its effect views and the transactional presents they force.
#include "quon/platform/materials.h"

#include <cmath>
#include <utility>
#include <vector>

#include "os/appkit/notification_center.h"

namespace quon::platform {
namespace {

double snap(float v, float scale) {
  if (!(scale > 0)) return v;
  return std::round(double{v} * scale) / scale;
}

}  // namespace

bool set_presents_with_transaction(os::quartzcore::MetalLayer* layer, bool value) {
  if (!layer) return false;
  layer->presents_with_transaction = value;
  return true;
}

void apply_transaction(TransactionState& state, os::quartzcore::MetalLayer* layer) {
  const uint8_t value = (state.requested || state.forced) ? 1 : state.default_value;
  const uint8_t previous = state.applied;
  state.applied = value;
  if (value == 2 || value == previous) return;
  set_presents_with_transaction(layer, value == 1);
}

Materials::Materials() = default;

Materials::~Materials() {
  stop_observing();
}

Materials::Materials(Materials&& other) noexcept
    : transaction_(std::move(other.transaction_)),
      host_(std::move(other.host_)),
      active_(std::exchange(other.active_, false)),
      fresh_host_(std::exchange(other.fresh_host_, false)),
      commit_first_(std::exchange(other.commit_first_, false)),
      live_resize_observer_(std::exchange(other.live_resize_observer_, 0)) {
  other.transaction_ = std::make_shared<TransactionState>();
}

Materials& Materials::operator=(Materials&& other) noexcept {
  if (this == &other) return *this;
  stop_observing();
  transaction_ = std::exchange(other.transaction_, std::make_shared<TransactionState>());
  host_ = std::move(other.host_);
  active_ = std::exchange(other.active_, false);
  fresh_host_ = std::exchange(other.fresh_host_, false);
  commit_first_ = std::exchange(other.commit_first_, false);
  live_resize_observer_ = std::exchange(other.live_resize_observer_, 0);
  return *this;
}

void Materials::stop_observing() {
  if (live_resize_observer_)
    os::appkit::notification_center::remove_observer(live_resize_observer_);
  live_resize_observer_ = 0;
}

bool Materials::update(bool transparent, bool has_material_draws, os::appkit::NSWindow* window,
                       os::quartzcore::MetalLayer* layer) {
  if (active_) {
    if (has_material_draws) return false;
    active_ = false;
    if (window && host_ && window->material_host == host_) window->material_host.reset();
    host_.reset();
    fresh_host_ = commit_first_ = false;
    transaction_->forced = 0;
    apply_transaction(*transaction_, layer);
    return false;
  }
  // Materials show through the window only where its surface is transparent.
  if (!transparent || !has_material_draws || !window) return false;
  host_ = std::make_shared<os::appkit::MaterialHostView>();
  window->material_host = host_;
  fresh_host_ = true;
  transaction_->forced = 1;
  apply_transaction(*transaction_, layer);
  active_ = true;
  return true;
}

void Materials::sync(std::span<const MaterialDraw> draws, float scale) {
  commit_first_ = std::exchange(fresh_host_, false);
  if (!active_ || !host_) return;
  std::vector<os::appkit::VisualEffectView> views;
  views.reserve(draws.size());
  for (const MaterialDraw& d : draws) {
    const double x = snap(d.x, scale), y = snap(d.y, scale);
    views.push_back({{x, y, snap(d.x + d.width, scale) - x, snap(d.y + d.height, scale) - y},
                     double{d.radius},
                     d.material});
  }
  if (views != host_->views) host_->views = std::move(views);
}

void Materials::observe_live_resize(os::appkit::NSWindow* window,
                                    const std::shared_ptr<os::quartzcore::MetalLayer>& layer,
                                    bool on) {
  if (on && window && !live_resize_observer_) {
    // The block holds the state and the layer weakly: it may outlive neither.
    live_resize_observer_ = os::appkit::notification_center::add_observer(
        os::appkit::kWindowDidEndLiveResizeNotification, window,
        [state = std::weak_ptr<TransactionState>(transaction_),
         weak_layer = std::weak_ptr<os::quartzcore::MetalLayer>(layer)] {
          auto s = state.lock();
          if (!s) return;
          s->default_value = 0;
          auto l = weak_layer.lock();
          apply_transaction(*s, l.get());
        });
  }
  transaction_->default_value = on ? 1 : 0;
  apply_transaction(*transaction_, layer.get());
}

bool Materials::shown() const {
  return host_ && !host_->views.empty();
}

}  // namespace quon::platform
