// The stand-in window delegate and its class in the object runtime.
#include "quon/platform/presume_shown.h"

#include <any>
#include <utility>

#include "os/appkit/object_runtime.h"

namespace quon::platform {
namespace {

constexpr const char* kClassName = "QuonShownWindow";

// The delegate: an object of the registered class that the layer's occlusion test reads.
class ShownWindow final : public os::quartzcore::LayerDelegate, public os::appkit::Object {
 public:
  explicit ShownWindow(std::shared_ptr<os::appkit::Class> cls) : Object(std::move(cls)) {}
  std::optional<uint32_t> window_occlusion_state() const override {
    return os::quartzcore::kWindowOcclusionStateVisible;
  }
};

// NSNull, the answer that disables a layer's implicit actions.
struct NSNull {};

std::shared_ptr<os::appkit::Class> shown_window_class() {
  namespace objc = os::appkit::objc;
  if (auto cls = objc::get_class(kClassName)) return cls;
  auto cls = objc::allocate_class_pair(objc::ns_object(), kClassName);
  if (!cls) return objc::get_class(kClassName);
  objc::class_add_method(*cls, "window", [](os::appkit::Object& self, std::vector<std::any>) {
    return std::any(&self);
  });
  objc::class_add_method(*cls, "occlusionState", [](os::appkit::Object&, std::vector<std::any>) {
    return std::any(uint64_t{os::quartzcore::kWindowOcclusionStateVisible});
  });
  objc::class_add_method(*cls,
                         "actionForLayer:forKey:", [](os::appkit::Object&, std::vector<std::any>) {
                           return std::any(NSNull{});
                         });
  objc::register_class_pair(cls);
  return cls;
}

}  // namespace

std::optional<PresumeShown> PresumeShown::create(
    const std::shared_ptr<os::quartzcore::MetalLayer>& layer) {
  if (!layer) return std::nullopt;
  auto cls = shown_window_class();
  if (!cls) return std::nullopt;
  PresumeShown p;
  p.layer_ = layer;
  p.previous_ = layer->delegate;
  p.object_ = std::make_shared<ShownWindow>(std::move(cls));
  layer->delegate = p.object_;
  return p;
}

PresumeShown::PresumeShown(PresumeShown&& other) noexcept
    : layer_(std::move(other.layer_)),
      object_(std::move(other.object_)),
      previous_(std::move(other.previous_)) {}

PresumeShown& PresumeShown::operator=(PresumeShown&& other) noexcept {
  if (this == &other) return *this;
  restore();
  layer_ = std::move(other.layer_);
  object_ = std::move(other.object_);
  previous_ = std::move(other.previous_);
  return *this;
}

PresumeShown::~PresumeShown() {
  restore();
}

void PresumeShown::restore() {
  if (layer_) layer_->delegate = std::move(previous_);
  layer_.reset();
  object_.reset();
  previous_.reset();
}

}  // namespace quon::platform
