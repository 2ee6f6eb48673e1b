// The window's tooltip rectangles matched against the runtime's snapped help regions.
#include "quon/platform/native_help.h"

#include <cmath>

namespace quon::platform {

NativeHelp::~NativeHelp() {
  if (view_) view_->remove_all_tool_tips();
}

void NativeHelp::sync(const os::window::Window& window, std::span<const HelpRegion> regions) {
  const float scale = float(window.scale_factor());
  // Rounding halves away from zero, as std::round does.
  auto snap = [scale](float c) { return std::round(c * scale) / scale; };
  wanted_.clear();
  for (const HelpRegion& r : regions) {
    const std::array<float, 4> s{snap(r.rect[0]), snap(r.rect[1]), snap(r.rect[2]),
                                 snap(r.rect[3])};
    if (s[2] > s[0] && s[3] > s[1]) wanted_.push_back({s, r.text});
  }

  staying_.assign(regions_.size(), 0);
  present_.assign(wanted_.size(), 0);
  bool changed = false;
  for (size_t i = 0; i < regions_.size(); ++i) {
    for (size_t j = 0; j < wanted_.size(); ++j) {
      if (present_[j] || wanted_[j].rect != regions_[i].rect || wanted_[j].text != regions_[i].text)
        continue;
      staying_[i] = present_[j] = 1;
      break;
    }
    changed |= !staying_[i];
  }
  for (const uint8_t p : present_)
    changed |= !p;
  if (!changed) return;

  const auto ns = window.ns_window();
  if (!ns || !ns->content_view) return;
  os::appkit::NSView& view = *ns->content_view;

  size_t kept = 0;
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (staying_[i]) {
      if (kept != i) regions_[kept] = std::move(regions_[i]);
      ++kept;
      continue;
    }
    view.remove_tool_tip(regions_[i].tag);
  }
  regions_.resize(kept);

  for (size_t j = 0; j < wanted_.size(); ++j) {
    if (present_[j]) continue;
    const auto& [rect, text] = wanted_[j];
    auto owner =
        std::make_shared<const os::appkit::NSString>(os::appkit::NSString{std::string(text)});
    const os::appkit::Rect r{rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]};
    const os::appkit::ToolTipTag tag = view.add_tool_tip_rect(r, owner, nullptr);
    regions_.push_back({std::string(text), rect, std::move(owner), tag});
  }
  view_ = ns->content_view;
}

}  // namespace quon::platform
