// The material host, its effect views matched to the frame's draws, and the present flag.
#include "quon/platform/materials.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <utility>

#include "os/appkit/notification_center.h"
#include "os/appkit/object_runtime.h"
#include "quon/platform/geometry.h"

namespace quon::platform {

namespace materials_impl {

constexpr const char* kHostClass = "QuonMaterialHost";
// NSViewWidthSizable | NSViewHeightSizable.
constexpr uint64_t kFollowSize = 18;
// NSVisualEffectMaterialPopover, behind the window, always active.
constexpr int64_t kPopover = 6;
constexpr int64_t kBehindWindow = 0;
constexpr int64_t kAlwaysActive = 1;

// The host class, registered once: flipped, and no hit test answer (clicks pass through).
std::shared_ptr<os::appkit::Class> host_class() {
  namespace objc = os::appkit::objc;
  if (auto cls = objc::get_class(kHostClass)) return cls;
  auto cls = objc::allocate_class_pair(objc::ns_object(), kHostClass);
  if (!cls) return objc::get_class(kHostClass);
  objc::class_add_method(*cls, "isFlipped",
                         [](os::appkit::Object&, std::vector<std::any>) { return std::any(true); });
  objc::class_add_method(*cls, "hitTest:", [](os::appkit::Object&, std::vector<std::any>) {
    return std::any(static_cast<os::appkit::Object*>(nullptr));
  });
  objc::register_class_pair(cls);
  return cls;
}

MaterialKind kind_of(const MaterialDraw& d, MaterialMode mode) {
  if (mode == MaterialMode::Legacy || (d.legacy & 1)) return MaterialKind::VisualEffect;
  return os::appkit::glass_effect_view_exists() ? MaterialKind::Glass : MaterialKind::VisualEffect;
}

}  // namespace materials_impl

using namespace materials_impl;

bool set_presents_with_transaction(os::quartzcore::MetalLayer* layer, bool value) {
  if (!layer) return false;
  layer->presents_with_transaction = value;
  return true;
}

void apply_present_flag(PresentFlag& flag, os::quartzcore::MetalLayer* layer) {
  flag.apply([layer](bool on) { set_presents_with_transaction(layer, on); });
}

Materials::Materials() : Materials(system_material::mode_from_environment()) {}

Materials::Materials(MaterialMode mode) : mode_(mode) {}

Materials::~Materials() {
  release();
}

Materials::Materials(Materials&& other) noexcept
    : slots_(std::move(other.slots_)),
      flag_(std::exchange(other.flag_, std::make_shared<PresentFlag>())),
      content_window_(std::move(other.content_window_)),
      host_(std::move(other.host_)),
      layer_(std::move(other.layer_)),
      live_resize_observer_(std::exchange(other.live_resize_observer_, 0)),
      attached_(std::exchange(other.attached_, false)),
      mode_(other.mode_) {}

Materials& Materials::operator=(Materials&& other) noexcept {
  if (this == &other) return *this;
  release();
  slots_ = std::move(other.slots_);
  flag_ = std::exchange(other.flag_, std::make_shared<PresentFlag>());
  content_window_ = std::move(other.content_window_);
  host_ = std::move(other.host_);
  layer_ = std::move(other.layer_);
  live_resize_observer_ = std::exchange(other.live_resize_observer_, 0);
  attached_ = std::exchange(other.attached_, false);
  mode_ = other.mode_;
  return *this;
}

void Materials::release() {
  if (live_resize_observer_)
    os::appkit::notification_center::remove_observer(live_resize_observer_);
  live_resize_observer_ = 0;
  if (host_ && content_window_ && content_window_->material_host == host_) {
    content_window_->material_host.reset();
    if (const auto& content =
            content_window_->content_view ? content_window_->content_view->layer : nullptr)
      std::erase(content->sublayers, static_cast<const void*>(host_->layer.get()));
  }
  slots_.clear();
  host_.reset();
  content_window_.reset();
  layer_.reset();
  attached_ = false;
}

bool Materials::update(bool enabled, bool has_draws, const os::window::Window& window,
                       const std::shared_ptr<os::quartzcore::MetalLayer>& layer) {
  if (attached_) {
    if (has_draws) return false;
    attached_ = false;
    flag_->materials = false;
    apply_present_flag(*flag_, layer_.get());
    return false;
  }
  if (!enabled || !has_draws || mode_ == MaterialMode::Off) return false;
  auto ns = macos::appkit_window(window);
  if (!ns || !layer) return false;
  if (mode_ != MaterialMode::Unsynced) {
    flag_->materials = true;
    const bool was = std::exchange(flag_->applied, true);
    if (!was) set_presents_with_transaction(layer.get(), true);
  }
  content_window_ = std::move(ns);
  layer_ = layer;
  attached_ = true;
  return true;
}

void Materials::present(std::span<const MaterialDraw> draws, float scale,
                        const std::function<void()>& present) {
  if (!attached_) {
    if (!shown()) {
      present();
      return;
    }
    draws = {};
  }
  namespace ca = os::quartzcore::transaction;
  ca::begin();
  ca::set_disable_actions(true);
  sync(draws, scale);
  if (mode_ == MaterialMode::Unsynced) {
    ca::commit();
    present();
  } else {
    present();
    ca::commit();
  }
}

void Materials::sync(std::span<const MaterialDraw> draws, float scale) {
  const size_t n = std::min(draws.size(), kMaxMaterialViews);
  if (n == 0 && !shown()) return;
  if (!content_window_ || !content_window_->content_view) return;
  if (!host_) {
    auto cls = host_class();
    if (!cls) return;
    auto host = std::make_shared<os::appkit::MaterialHostView>(std::move(cls));
    host->frame = content_window_->content_view->bounds();
    host->autoresizing_mask = kFollowSize;
    host->set_wants_layer(true);
    // Below every other subview of the content view, its layer below theirs.
    content_window_->material_host = host;
    if (const auto& content = content_window_->content_view->layer)
      content->sublayers.insert(content->sublayers.begin(), host->layer.get());
    host_ = std::move(host);
  }
  // The framework's drawing stays in front of the material views.
  if (const auto& content = content_window_->content_view->layer;
      content && host_->layer && layer_ && !content->sublayers.empty()) {
    auto& subs = content->sublayers;
    if (std::find(subs.begin(), subs.end(), layer_.get()) == subs.end()) {
      const auto host_at = std::find(subs.begin(), subs.end(), host_->layer.get());
      subs.insert(host_at == subs.end() ? subs.end() : host_at + 1, layer_.get());
    }
    layer_->z_position = 1.0;
  }

  std::vector<MaterialKind> kinds(n);
  for (size_t i = 0; i < n; ++i)
    kinds[i] = kind_of(draws[i], mode_);
  // Each draw's slot: first the one already bound to its element, then any free one of its
  // kind, shown or hidden.
  std::vector<std::optional<size_t>> taken_by(n);
  std::vector<bool> taken(slots_.size(), false);
  for (size_t i = 0; i < n; ++i) {
    for (size_t s = 0; s < slots_.size(); ++s) {
      if (taken[s] || slots_[s].kind != kinds[i] || slots_[s].bound != draws[i].id) continue;
      taken[s] = true;
      taken_by[i] = s;
      break;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (taken_by[i]) continue;
    for (size_t s = 0; s < slots_.size(); ++s) {
      if (taken[s] || slots_[s].kind != kinds[i]) continue;
      taken[s] = true;
      taken_by[i] = s;
      break;
    }
  }

  const double k = std::max(double{scale}, 0.001);
  for (size_t i = 0; i < n; ++i) {
    const MaterialDraw& d = draws[i];
    if (!taken_by[i]) {
      auto view = os::appkit::make_effect_view(kinds[i]);
      if (!view) continue;
      view->wants_layer = true;
      if (kinds[i] == MaterialKind::VisualEffect) {
        view->material = kPopover;
        view->blending_mode = kBehindWindow;
        view->state = kAlwaysActive;
        view->masks_to_bounds = true;
      } else {
        view->style = 0;
      }
      view->set_alpha_value(0.0);
      host_->views.push_back(view);
      ++view->displays;
      slots_.push_back(Slot{.view = std::move(view), .kind = kinds[i]});
      taken.push_back(true);
      taken_by[i] = slots_.size() - 1;
    }
    Slot& slot = slots_[*taken_by[i]];
    slot.bound = d.id;
    const double alpha = std::clamp(double{d.alpha}, 0.0, 1.0);
    if (!slot.alpha || *slot.alpha != alpha) slot.view->set_alpha_value(alpha);
    const os::appkit::Rect frame{d.x / k, d.y / k, d.width / k, d.height / k};
    const double radius = d.radius / k;
    const bool continuous = d.continuous & 1;
    if (!slot.continuous || *slot.continuous != continuous || slot.frame != frame ||
        slot.radius != radius) {
      slot.view->set_frame(frame);
      slot.view->set_corner_radius(radius);
      if (slot.kind == MaterialKind::VisualEffect)
        slot.view->set_corner_curve(continuous ? os::appkit::kCornerCurveContinuous
                                               : os::appkit::kCornerCurveCircular);
      ++slot.view->layouts;
      ++slot.view->displays;
    }
    slot.frame = frame;
    slot.radius = radius;
    slot.continuous = continuous;
    slot.alpha = alpha;
  }

  for (size_t s = 0; s < slots_.size(); ++s) {
    if (taken[s] || !slots_[s].alpha) continue;
    slots_[s].view->set_alpha_value(0.0);
    slots_[s].alpha.reset();
    slots_[s].bound.reset();
  }
  // Each kind keeps one idle view at most: the first hidden one.
  for (size_t s = slots_.size(); s-- > 1;) {
    if (slots_[s].alpha) continue;
    const bool earlier_idle =
        std::any_of(slots_.begin(), slots_.begin() + ptrdiff_t(s),
                    [&](const Slot& o) { return !o.alpha && o.kind == slots_[s].kind; });
    if (!earlier_idle) continue;
    std::erase(host_->views, slots_[s].view);
    slots_.erase(slots_.begin() + ptrdiff_t(s));
  }
}

bool Materials::presents_plainly() const {
  return !attached_ && !shown() && !flag_->applied;
}

bool Materials::shown() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.alpha; });
}

void Materials::observe_live_resize(const os::window::Window& window,
                                    const std::shared_ptr<os::quartzcore::MetalLayer>& layer,
                                    bool live) {
  if (live && !live_resize_observer_) {
    auto ns = macos::appkit_window(window);
    if (ns && layer) {
      live_resize_observer_ = os::appkit::notification_center::add_observer(
          os::appkit::kWindowDidEndLiveResizeNotification, ns.get(),
          [flag = flag_, weak_layer = std::weak_ptr<os::quartzcore::MetalLayer>(layer)] {
            flag->live_resize = false;
            const bool effective = flag->requested || flag->materials;
            const bool changed = effective != flag->applied;
            flag->applied = effective;
            if (auto l = weak_layer.lock(); l && changed)
              set_presents_with_transaction(l.get(), effective);
          });
    }
  }
  flag_->live_resize = live;
  apply_present_flag(*flag_, layer.get());
}

}  // namespace quon::platform
