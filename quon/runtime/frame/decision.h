// The commit decision of the turn: from the frame's causes, whether to commit, with which
// cause bits, and how the count of idle layout-read commits moves.
#pragma once

#include <cstdint>
#include <functional>

namespace quon::runtime::frame {

// The commit causes, one bit each; 512 is added by the commit itself for a later jump.
enum Cause : uint16_t {
  kPoll = 1,
  kInput = 2,
  kLayout = 4,
  kRead = 8,
  kDirty = 16,
  kRelayout = 32,
  kSettle = 64,
  kVirtual = 128,
  kRoute = 256,
  kInstant = 512,
};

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
  uint16_t causes = 0;  // the bits this decision adds to the frame's own
};

Decision decide_commit(const DecisionIn& in);

// At most four commits in a row for stale reads alone: the check stops after the fourth.
inline constexpr uint32_t kIdleReadCommits = 3;

}  // namespace quon::runtime::frame
