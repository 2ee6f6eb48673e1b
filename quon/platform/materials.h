// A window's system materials: a few native effect views (glass, or the visual-effect
// material) stacked under the window's Metal layer in a host view of their own, moved, sized,
// rounded and faded to follow the frame's material draws, and presented in the same Core
// Animation transaction as the frame. One per window; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "os/appkit/ns_window.h"
#include "os/quartzcore/quartzcore.h"
#include "os/window/window.h"
#include "quon/display/instance.h"
#include "quon/platform/system_material.h"

namespace quon::platform {

using MaterialDraw = display::MaterialDraw;
using MaterialKind = os::appkit::EffectView::Kind;
using system_material::MaterialMode;
using system_material::PresentFlag;

// At most this many draws get a native view each frame.
inline constexpr size_t kMaxMaterialViews = 4;

// Gives the layer presentsWithTransaction; false without one.
bool set_presents_with_transaction(os::quartzcore::MetalLayer* layer, bool value);
// The flag's rule, a change going to the layer.
void apply_present_flag(PresentFlag& flag, os::quartzcore::MetalLayer* layer);

class Materials {
 public:
  // One native view and what it was last given.
  struct Slot {
    std::optional<uint64_t> bound{};
    std::optional<double> alpha{};  // none while hidden
    os::appkit::Rect frame{};
    double radius = 0;
    std::optional<bool> continuous{};
    std::shared_ptr<os::appkit::EffectView> view{};
    MaterialKind kind = MaterialKind::VisualEffect;
  };

  // Materials::new: detached, no views, a fresh flag, the mode of QUON_SYSTEM_MATERIAL.
  Materials();
  explicit Materials(MaterialMode mode);
  ~Materials();
  Materials(Materials&& other) noexcept;
  Materials& operator=(Materials&& other) noexcept;
  Materials(const Materials&) = delete;
  Materials& operator=(const Materials&) = delete;

  // Once per frame before drawing: attaches when enabled with draws (true: the window's
  // presentation may have changed this frame), detaches on a frame without draws.
  bool update(bool enabled, bool has_draws, const os::window::Window& window,
              const std::shared_ptr<os::quartzcore::MetalLayer>& layer);
  // Brings the views into step with the draws (device pixels at `scale` per point) and runs
  // `present`, inside one transaction unless detached with nothing shown.
  void present(std::span<const MaterialDraw> draws, float scale,
               const std::function<void()>& present);
  // The view update alone.
  void sync(std::span<const MaterialDraw> draws, float scale);
  // Not attached, no view shown and no transactional presents in force.
  bool presents_plainly() const;
  // The live-resize part of the present flag; the first time on, observes the window's end of
  // live resize.
  void observe_live_resize(const os::window::Window& window,
                           const std::shared_ptr<os::quartzcore::MetalLayer>& layer, bool live);

  const std::shared_ptr<PresentFlag>& present_flag() const { return flag_; }
  bool attached() const { return attached_; }
  MaterialMode mode() const { return mode_; }
  const std::vector<Slot>& slots() const { return slots_; }
  // Whether a view is shown.
  bool shown() const;

 private:
  void release();

  std::vector<Slot> slots_;
  std::shared_ptr<PresentFlag> flag_ = std::make_shared<PresentFlag>();
  std::shared_ptr<os::appkit::NSWindow> content_window_;  // the content view's window
  std::shared_ptr<os::appkit::MaterialHostView> host_;
  std::shared_ptr<os::quartzcore::MetalLayer> layer_;
  uint64_t live_resize_observer_ = 0;
  bool attached_ = false;
  MaterialMode mode_ = MaterialMode::Default;
};

}  // namespace quon::platform
