// The intent masks and the filter over the element findings.
#include "quon/motion_gate/check/intent.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>

namespace quon::motion_gate::check {

uint16_t intent_mask(std::string_view rule) {
  static constexpr std::array<std::pair<std::string_view, uint16_t>, 17> kMasks = {{
      {"overshoot", 0x01},
      {"reversal", 0x06},
      {"jiggle", 0x04},
      {"jerk", 0x08},
      {"stop-start", 0x08},
      {"jump", 0x10},
      {"offset-jump", 0x10},
      {"changes-twice", 0x10},
      {"appear-then-jump", 0x10},
      {"snap", 0x30},
      {"pop-in", 0x20},
      {"pop-out", 0x20},
      {"cut-exit", 0x20},
      {"fade-snap", 0x20},
      {"text-swap", 0x20},
      {"flash", 0x40},
      {"flicker", 0x40},
  }};
  for (const auto& [name, mask] : kMasks)
    if (name == rule) return mask;
  return 0;
}

bool intended(const Track& track, uint64_t frame, std::string_view rule) {
  const uint16_t mask = intent_mask(rule);
  if (mask == 0) return false;
  const auto at = [&](uint64_t f) {
    const auto i = track.sample_at(f);
    if (!i || *i >= track.paints.size() || !track.paints[*i]) return false;
    return (track.paints[*i]->intent & mask) != 0;
  };
  return at(frame == 0 ? 0 : frame - 1) || at(frame);
}

void excused(const Recording& rec, std::vector<Finding>& findings) {
  std::unordered_map<std::string, std::vector<size_t>> names;
  for (size_t i = 0; i < rec.tracks.size(); ++i) {
    const Track& t = rec.tracks[i];
    const bool any = std::any_of(t.paints.begin(), t.paints.end(),
                                 [](const auto& p) { return p && p->intent != 0; });
    if (any) names[short_key(t.name)].push_back(i);
  }
  if (names.empty()) return;
  std::erase_if(findings, [&](const Finding& f) {
    const auto it = names.find(f.element);
    if (it == names.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](size_t t) { return intended(rec.tracks[t], f.frame, f.rule); });
  });
}

}  // namespace quon::motion_gate::check
