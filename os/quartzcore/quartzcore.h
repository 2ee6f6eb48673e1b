// QuartzCore as the GPU backend and the present worker expect it: the Metal layer with its
// drawables (and nextDrawable's time-out), presented-time handlers, and transactions.
//
// A presented drawable becomes the layer's contents at once (the simulated display shows it);
// the drawable it replaces goes back to the layer's pool. Presented times come from the
// layer's clock, which tests replace.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/metal/metal.h"

namespace os::quartzcore {

// kCAGravityTopLeft and kCAGravityBottomLeft.
inline constexpr const char* kGravityTopLeft = "topLeft";
inline constexpr const char* kGravityBottomLeft = "bottomLeft";

// A window's occlusion-state bit that says some part of it is visible.
inline constexpr uint32_t kWindowOcclusionStateVisible = 2;

// What a layer's delegate (a view) knows of its window: nothing without a window.
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  virtual std::optional<uint32_t> window_occlusion_state() const = 0;
};

class Layer {
 public:
  virtual ~Layer() = default;
  std::shared_ptr<LayerDelegate> delegate;
  std::shared_ptr<Layer> superlayer;
};

class MetalLayer;
namespace transaction {
void flush();
}

class MetalDrawable : public metal::Drawable, public std::enable_shared_from_this<MetalDrawable> {
 public:
  using Handler = std::function<void(MetalDrawable&)>;

  const std::shared_ptr<metal::Texture>& texture() const { return texture_; }
  // Presents now, or at the end of the current transaction when the layer presents with
  // transactions and one is open.
  void present() override;
  // Runs once the drawable is on screen (presented_time() > 0) or dropped unshown (0).
  void add_presented_handler(Handler handler);
  // Seconds on the layer's clock; 0 until shown, and for a drawable never shown.
  double presented_time() const;
  ~MetalDrawable() override;

 private:
  friend class MetalLayer;
  friend void transaction::flush();
  MetalDrawable(std::weak_ptr<MetalLayer> layer, std::shared_ptr<metal::Texture> texture,
                const metal::Device* device)
      : layer_(std::move(layer)), texture_(std::move(texture)), device_(device) {}
  void shown(double time);

  std::weak_ptr<MetalLayer> layer_;
  std::shared_ptr<metal::Texture> texture_;
  const metal::Device* device_;  // the texture's device, for reuse
  mutable std::mutex mutex_;
  bool presented_ = false;
  double time_ = 0;
  std::vector<Handler> handlers_;
};

struct Size {
  double width = 0, height = 0;
};

class MetalLayer : public Layer, public std::enable_shared_from_this<MetalLayer> {
 public:
  // A layer's class in the object runtime. A subclass made at run time may answer
  // nextDrawable itself; it reaches its superclass's through send_next_drawable.
  struct Class {
    using NextDrawable = std::function<std::shared_ptr<MetalDrawable>(MetalLayer&, const Class&)>;
    std::string name;
    std::shared_ptr<const Class> superclass;
    NextDrawable next_drawable;  // empty: inherited
    bool is_kind_of(const Class& other) const;
  };
  // The class "CAMetalLayer".
  static const std::shared_ptr<const Class>& metal_layer_class();

  static std::shared_ptr<MetalLayer> create();

  // object_getClass and object_setClass.
  std::shared_ptr<const Class> object_class() const;
  void set_class(std::shared_ptr<const Class> cls);
  // The nextDrawable of `cls` (the nearest class up its chain that answers it).
  std::shared_ptr<MetalDrawable> send_next_drawable(const Class* cls);

  std::shared_ptr<metal::Device> device;
  metal::PixelFormat pixel_format = metal::PixelFormat::Bgra8Unorm;
  bool framebuffer_only = true;
  bool opaque = false;
  bool has_colorspace = false;  // set_colorspace(nil) clears it
  // The colour space's name (kCGColorSpaceSRGB's is "sRGB"); empty without one.
  std::string colorspace_name;
  // contentsGravity (kCAGravityResize until set) and contentsAreFlipped.
  std::string contents_gravity = "resize";
  bool contents_are_flipped = false;
  double z_position = 0;
  uint32_t maximum_drawable_count = 3;
  Size drawable_size{};
  bool allows_next_drawable_timeout = true;
  bool display_sync_enabled = true;
  bool presents_with_transaction = false;
  // The platform gives up after one second; tests shorten the wait.
  std::chrono::milliseconds next_drawable_timeout{1000};

  // A free drawable of drawable_size, or nothing: when none frees up within one second (only
  // while allows_next_drawable_timeout; otherwise it waits), without a device or size, or
  // when the step was made to fail.
  // nextDrawable as the layer's class answers it.
  std::shared_ptr<MetalDrawable> next_drawable();
  void fail_next_drawable();
  // Seconds on the layer's clock (the presentation clock: CACurrentMediaTime).
  double media_time() const;

  // What the display shows.
  std::shared_ptr<metal::Texture> contents() const;
  uint64_t presented_count() const;
  void set_clock(std::function<double()> clock);

 private:
  friend class MetalDrawable;
  friend void transaction::flush();
  MetalLayer() = default;
  void show(MetalDrawable& drawable);
  void release(const MetalDrawable& drawable);
  // A dropped drawable's texture that nothing else holds goes back to the layer for reuse.
  void recycle(std::shared_ptr<metal::Texture> texture, const metal::Device* device);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  uint32_t in_use_ = 0;  // acquired drawables plus the one on screen
  std::shared_ptr<MetalDrawable> on_screen_;
  // Textures of dropped drawables, with the device that made them.
  std::vector<std::pair<const metal::Device*, std::shared_ptr<metal::Texture>>> spare_;
  uint64_t presented_ = 0;
  uint32_t fail_drawables_ = 0;
  std::function<double()> clock_;
  std::shared_ptr<const Class> class_;

  std::shared_ptr<MetalDrawable> base_next_drawable();
};

// Groups layer changes and transactional presents on the calling thread; they take effect at
// the outermost commit. Outside an explicit transaction, changes apply at once.
namespace transaction {
void begin();
void commit();
// Applies what is pending without closing open transactions.
void flush();
// setDisableActions: for the open transaction (implicit layer animations off until its commit);
// nothing outside one.
void set_disable_actions(bool disabled);
bool actions_disabled();
// How many transactions are open on this thread.
int depth();
}  // namespace transaction

}  // namespace os::quartzcore
