// Text reveal: text added to a revealing element fades in word by word. Each new word gets the
// time it starts to fade in, one stagger step after the one before; texts growing in the same
// commit chain on from each other, and the stagger shrinks under load so a long burst does not
// fall ever further behind.
#include <algorithm>
#include <cmath>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/tracks.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/upkeep.h"

namespace quon::runtime::apply {
namespace {

constexpr float kReducedDuration = 0.15f;
constexpr float kSlowStep = 0.02f, kFastStep = 0.0055f;
constexpr double kLoadUnit = 0.0055;
constexpr float kFullLoad = 24;

bool inside_character(const std::string& text, size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

void Pass::reveal(uint32_t index, const Presence& at) {
  const Node& n = fresh_[index];
  if (!n.text || !(n.text->reveal >= 0)) return;
  const std::string& text = n.text->content;
  quon::motion::AnimationStore& store = rt_.scene.store();
  const double now = clocks_ ? store.node_time(n.id) : store.base_time();
  const float d = rt_.host_state.reduced_motion ? kReducedDuration : n.text->reveal;
  const bool unseen = index < scratch_.unseen.size() && scratch_.unseen[index] != 0;
  const bool snap = no_motion_ || (unseen && !cold(index).match_id.id);
  const bool quiet = n.quiet_enter != 0;

  scroll::RevealState& s =
      scroll::start_reveal(rt_, n.id, !at.contained && !snap && !quiet ? 0 : text.size());
  s.duration = d;
  if (snap || (!at.contained && quiet) || text.size() < s.revealed ||
      inside_character(text, s.revealed)) {
    // Replaced or shown without motion: everything at once.
    s.words.clear();
    s.revealed = text.size();
    return;
  }
  if (!(d > 0) || s.revealed == text.size()) {
    s.revealed = text.size();
    return;
  }

  std::vector<uint32_t> starts;
  motion::tracks::word_starts(text, s.revealed, starts);
  const double last = s.words.empty() ? now : std::max(now, s.words.back().second);
  double chain = now;
  if (!clocks_ && rt_.apply_state.last_reveal - now <= d)
    chain = std::max(rt_.apply_state.last_reveal, now);
  const auto pending = std::count_if(s.words.begin(), s.words.end(),
                                     [now](const auto& w) { return w.second > now; });
  float step = 0;
  if (!rt_.host_state.reduced_motion) {
    const float load = std::min(
        (float(starts.size()) + float(pending) + float(std::floor((chain - now) / kLoadUnit))) /
            kFullLoad,
        1.0f);
    step = kSlowStep - (kSlowStep - kFastStep) * load;
  }
  double t = chain > last ? chain + step : last;
  for (const uint32_t start : starts) {
    s.words.emplace_back(start, t);
    t += step;
  }
  if (!clocks_ && !s.words.empty())
    apply::own(rt_).last_reveal = std::max(apply::own(rt_).last_reveal, s.words.back().second);
  s.revealed = text.size();
}

}  // namespace quon::runtime::apply
