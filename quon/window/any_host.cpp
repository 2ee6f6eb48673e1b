#include "quon/window/any_host.h"

namespace quon::window {

std::optional<size_t> reopen_choice(const std::vector<HostStatus>& st) {
  for (const auto& s : st) {
    if (s.reopenable && s.shown) return std::nullopt;
  }
  for (size_t i = 0; i < st.size(); ++i) {
    if (st[i].reopenable && st[i].minimised) return i;
  }
  std::optional<size_t> pick;
  std::optional<uint64_t> best;
  for (size_t i = 0; i < st.size(); ++i) {
    if (st[i].reopenable && st[i].hide_sequence && (!best || *st[i].hide_sequence >= *best)) {
      best = st[i].hide_sequence;
      pick = i;
    }
  }
  if (pick) return pick;
  for (size_t i = 0; i < st.size(); ++i) {
    if (st[i].reopenable && st[i].keeps_running) return i;
  }
  return std::nullopt;
}

}  // namespace quon::window
