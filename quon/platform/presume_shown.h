// Lets a window's Metal layer present as if its window were visible before the system reports
// it so: an object of the class "QuonShownWindow" becomes the layer's delegate and answers
// for the window (itself) and its occlusion state (visible). The occlusion test of drawable
// acquisition asks the first delegate up the layer chain, so the layer is never found
// occluded while this is held; dropping it gives the layer its previous delegate back.
#pragma once

#include <memory>
#include <optional>

#include "os/quartzcore/quartzcore.h"

namespace quon::platform {

class PresumeShown {
 public:
  // PresumeShown::new: none without a layer, or when the class cannot be made.
  static std::optional<PresumeShown> create(
      const std::shared_ptr<os::quartzcore::MetalLayer>& layer);

  PresumeShown(PresumeShown&& other) noexcept;
  PresumeShown& operator=(PresumeShown&& other) noexcept;
  PresumeShown(const PresumeShown&) = delete;
  PresumeShown& operator=(const PresumeShown&) = delete;
  ~PresumeShown();

 private:
  PresumeShown() = default;
  void restore();

  std::shared_ptr<os::quartzcore::MetalLayer> layer_;
  std::shared_ptr<os::quartzcore::LayerDelegate> object_;
  std::shared_ptr<os::quartzcore::LayerDelegate> previous_;
};

}  // namespace quon::platform
