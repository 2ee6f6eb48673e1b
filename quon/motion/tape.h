// The rewind tape: a bounded recording of where named elements were drawn in recent frames, kept
// as a stream of 32-bit words holding only what changed since the previous frame, with the oldest
// frames folded into a base snapshot when they grow too old or the tape too large.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/motion/ids.h"

namespace quon::motion {

namespace tape {

// x, y, width, height in hundredths of a point, then the opacity in thousandths.
using Shot = std::array<int32_t, 5>;

struct Mark {
  double time = 0;
  uint32_t words = 0;  // how many words the frame added to the stream
  friend bool operator==(const Mark&, const Mark&) = default;
};

// Rounds halves away from zero and saturates at the 32-bit range; NaN gives 0.
Shot quantize(const std::array<float, 4>& rect, float opacity);

inline constexpr uint32_t kAllFields = 31;

}  // namespace tape

// A record in the stream is a header, index x 32 + mask, followed by one word per set mask bit
// (bit 0 x ... bit 4 opacity). Mask 31 introduces an element not drawn in the previous frame,
// mask 0 says that an element drawn in the previous frame is no longer drawn.
struct Tape {
  Tape(double max_age = 10.0, size_t budget = 4 << 20);

  void begin(double time, float a, float b);
  // `name` is kept when the node is seen for the first time.
  void record(NodeId node, const tape::Shot& shot, std::string_view name);
  // Closes the frame: removals, its mark, then trimming into the base.
  void end();

  // The memory estimate the trimming holds under the budget.
  size_t estimate() const;
  // The drawn shots per tape index at the end of the i-th frame still in the stream (0 is the
  // oldest), rebuilt from the base.
  std::vector<std::optional<tape::Shot>> replay(size_t frame) const;

  struct Open {
    double time = 0;
    size_t stream_at_begin = 0;
  };
  std::optional<Open> open;
  std::vector<std::string> names;
  std::vector<tape::Shot> last;
  std::vector<uint32_t> stamps;
  std::vector<uint32_t> previous_frame;
  std::vector<uint32_t> this_frame;
  std::deque<tape::Mark> marks;
  std::deque<uint32_t> stream;
  std::vector<std::optional<tape::Shot>> base;
  std::unordered_map<NodeId, uint32_t> indices;
  double max_age;
  size_t budget;
  std::array<float, 2> frame_params{};
  size_t name_bytes = 0;
  uint32_t generation = 0;

 private:
  void fold_oldest();
};

// The tape shared between the runtime, which records on its thread, and tooling, which reads it
// from its own.
class Rewind {
 public:
  struct State {
    Tape tape;
    bool paused = false;
  };
  // The guarded state, for as long as the returned lock lives. A holder that failed leaves the
  // state as it was; the next taker uses it like any other.
  class Locked {
   public:
    State* operator->() { return state_; }
    State& operator*() { return *state_; }

   private:
    friend class Rewind;
    Locked(std::mutex& m, State& s) : guard_(m), state_(&s) {}
    std::unique_lock<std::mutex> guard_;
    State* state_;
  };

  explicit Rewind(Tape tape = Tape()) : state_{std::move(tape), false} {}
  Locked lock() { return Locked(mutex_, state_); }

 private:
  std::mutex mutex_;
  State state_;
};

}  // namespace quon::motion
