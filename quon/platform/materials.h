// A window's system materials: the material host view set up on a transparent window whose
// frame draws system materials, one effect view per material draw, and the transactional
// presents those views force (shared with the window's own requests and its live resizes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "os/appkit/ns_window.h"
#include "os/quartzcore/quartzcore.h"

namespace quon::platform {

// A window's transactional-present state, one cell per window: the host's request this frame,
// whether the materials force it, the value used otherwise (1 during a live resize, 0 after
// it, 2: leave the layer alone) and the value last given to the layer.
struct TransactionState {
  uint8_t requested = 0;
  uint8_t forced = 0;
  uint8_t default_value = 2;
  uint8_t applied = 0;
};

// Sets presentsWithTransaction on a layer; false without one.
bool set_presents_with_transaction(os::quartzcore::MetalLayer* layer, bool value);
// The effective value (1 when requested or forced, else the default) becomes `applied` and
// goes to the layer when it changed, unless it is 2.
void apply_transaction(TransactionState& state, os::quartzcore::MetalLayer* layer);

// One system material a frame draws: its rectangle and corner radius in points (origin at the
// top left of the content) and which material.
struct MaterialDraw {
  float x = 0, y = 0, width = 0, height = 0;
  float radius = 0;
  uint8_t material = 0;
  friend bool operator==(const MaterialDraw&, const MaterialDraw&) = default;
};

class Materials {
 public:
  // Materials::new: inactive, no host view, a fresh transactional-present state.
  Materials();
  ~Materials();
  Materials(Materials&& other) noexcept;
  Materials& operator=(Materials&& other) noexcept;
  Materials(const Materials&) = delete;
  Materials& operator=(const Materials&) = delete;

  const std::shared_ptr<TransactionState>& transaction() const { return transaction_; }
  // Whether the material views are set up; the host copies it into its runtime each draw.
  bool active() const { return active_; }

  // Once per frame. Active with material draws: false. Active without: turns the materials off
  // (the host view goes, transactional presents are no longer forced), false. Inactive with a
  // transparent surface and material draws: sets the host view up on the window, forces
  // transactional presents and answers true (the host draws the frame again).
  bool update(bool transparent, bool has_material_draws, os::appkit::NSWindow* window,
              os::quartzcore::MetalLayer* layer);
  // Brings the effect views up to date with the frame's draws, their frames snapped to the
  // pixel grid of `scale`. Nothing while inactive.
  void sync(std::span<const MaterialDraw> draws, float scale);
  // Enters or leaves live-resize presenting: the first time on, observes the end of the
  // window's live resize (which turns the default off again); the default becomes 1 (on) or
  // 0 (off) and the effective value is applied.
  void observe_live_resize(os::appkit::NSWindow* window,
                           const std::shared_ptr<os::quartzcore::MetalLayer>& layer, bool on);
  // No material host needs a transactional present this frame.
  bool presents_plainly() const { return !active_; }
  // The host view was set up since the last sync: the transaction that adds it is committed
  // before the frame that shows through it is presented.
  bool commits_first() const { return commit_first_; }
  // Whether any effect view is shown.
  bool shown() const;

 private:
  void stop_observing();

  std::shared_ptr<TransactionState> transaction_ = std::make_shared<TransactionState>();
  std::shared_ptr<os::appkit::MaterialHostView> host_;
  bool active_ = false;
  bool fresh_host_ = false;
  bool commit_first_ = false;
  uint64_t live_resize_observer_ = 0;
};

}  // namespace quon::platform
