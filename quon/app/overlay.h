// App::add_overlay: an overlay declared on the builder is built at once (its runtime over the
// overlay's own state, with the application's fonts) and waits as a pending overlay until the
// main window's start-up hands it to the window layer, which attaches it to the loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quon/app/spec.h"
#include "quon/media/image_atlas.h"
#include "quon/platform/preferences.h"
#include "quon/runtime/host/host_api.h"
#include "quon/text/text_system.h"
#include "quon/window/overlay/host.h"

namespace quon::app {

// The boxed overlay host the builder keeps; the registry takes the host out for its slot.
template <class O>
class PendingOverlayHost final : public window::PendingOverlay {
 public:
  explicit PendingOverlayHost(std::unique_ptr<window::overlay::OverlayHost<O>> host)
      : host_(std::move(host)) {}

  std::unique_ptr<window::AnyHost> attach(const window::LoopContext& cx, size_t slot) && override {
    if (host_) host_->bind(cx, slot);
    return std::move(host_);
  }

 private:
  std::unique_ptr<window::overlay::OverlayHost<O>> host_;
};

// The overlay's runtime: its own text system from the application's fonts and families, its
// own image atlas, the system's reduced-motion, accent and scroll-bar style, and live values
// that do not wake it while it is hidden.
template <class S, class O>
std::unique_ptr<runtime::Runtime<O>> overlay_runtime(const AppSpec<S>& app,
                                                     const window::overlay::OverlaySpec<O>& spec,
                                                     O initial) {
  std::vector<text::FontFile> fonts;
  for (const auto& f : app.fonts)
    fonts.push_back(std::make_shared<const std::vector<uint8_t>>(f.begin(), f.end()));
  auto text = std::make_unique<text::TextSystem>(fonts, std::string(app.families.first),
                                                 std::string(app.families.second));
  auto rt = std::make_unique<runtime::Runtime<O>>(std::move(text), std::move(initial), spec.view,
                                                  true, spec.size.width, spec.size.height, 1.0f);
  // The record starts dirty: the settings reach its first commit.
  runtime::host::set_reduced_motion(*rt, platform::preferences::reduced_motion());
  platform::accent::watch();
  runtime::host::set_system_accent(*rt, platform::accent::system_accent());
  platform::scroll_bars::watch();
  runtime::host::set_scroll_bar_style(*rt, platform::scroll_bars::current());
  rt->wake->visible(false);
  // Its images go into an atlas over pages of its own, which the overlay's host uploads.
  auto store = std::make_shared<media::ImageAtlas>(rt->images);
  auto pages = store->pages();
  runtime::host::use_image_store(*rt, std::move(store), std::move(pages));
  return rt;
}

template <class S>
template <class O>
window::overlay::OverlayHandle<O> App<S>::add_overlay(
    window::overlay::OverlaySpec<O> overlay, O initial,
    std::type_identity_t<std::function<bool(O&, Tx&, double)>> poll) & {
  auto rt = overlay_runtime(spec, overlay, std::move(initial));
  rt->poll = std::move(poll);
  auto host = std::make_unique<window::overlay::OverlayHost<O>>(std::move(overlay), std::move(rt));
  window::overlay::OverlayHandle<O> handle = host->handle();
  overlays.push_back(std::make_unique<PendingOverlayHost<O>>(std::move(host)));
  return handle;
}

}  // namespace quon::app
