// The commit decision of the turn: from the frame's causes, whether to commit, with which
// cause bits, and how the count of idle layout-read commits moves.
#pragma once

#include <cstdint>
#include <functional>

#include "quon/runtime/frame/flags.h"

namespace quon::runtime::frame {

struct DecisionIn {
  bool dirty = false, relayout = false, force = false;
  bool changed = false, quiet = false, stale = false;
  bool scrolling = false;                  // some scroll viewport is in motion
  std::function<bool()> virtual_needed{};  // asked only when nothing before it commits
  uint32_t read_idle = 0;
};

struct Decision {
  bool commit = false;
  bool relayout_only = false;  // set a relayout marker
  bool virtual_window = false;
  uint32_t read_idle = 0;
  Cause causes = Cause::None;  // the bits this decision adds to the frame's own
};

Decision decide_commit(const DecisionIn& in);

// At most four commits in a row for stale reads alone: the check stops after the fourth.
inline constexpr uint32_t kIdleReadCommits = 3;

}  // namespace quon::runtime::frame
