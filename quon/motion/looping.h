// Looping and one-shot decorative motion whose output is a pure function of time, scaled by a
// weight that fades in and out when the loop is switched on or off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "quon/motion/easing.h"
#include "quon/motion/inline_track.h"

namespace quon::motion {

struct Keyframe {
  Easing easing{};    // how this keyframe is reached from the previous one
  double time = 0.0;  // seconds from the start of the sequence
  float value = 0.0f;
  float aux = 0.0f;
  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

struct TablePoint {
  float phase;
  float value;
  friend bool operator==(const TablePoint&, const TablePoint&) = default;
};

namespace loop_shape {

struct EasedOffset {
  Easing easing{};
  std::array<float, 2> from{}, to{};
  friend bool operator==(const EasedOffset&, const EasedOffset&) = default;
};
struct Pulse {
  float from = 0.0f, to = 0.0f;
  friend bool operator==(const Pulse&, const Pulse&) = default;
};
// Points are borrowed: the owner keeps them alive while the loop uses them.
struct Table {
  std::span<const TablePoint> points;
  float table_period = 1.0f;
  float table_offset = 0.0f;
  float still_value = 0.0f;
  float tag = 0.0f;  // only takes part in equality
  friend bool operator==(const Table& a, const Table& b);
};
// Keyframes are borrowed, sorted by time; the last one's time is the sequence's length.
struct Sequence {
  std::span<const Keyframe> keyframes;
  double tag = 0.0;  // only takes part in equality
  friend bool operator==(const Sequence& a, const Sequence& b);
};
struct Spin {
  friend bool operator==(const Spin&, const Spin&) = default;
};
// An ease-in-out drift between two points.
struct Offset {
  std::array<float, 2> from{}, to{};
  friend bool operator==(const Offset&, const Offset&) = default;
};

}  // namespace loop_shape

using LoopShape = std::variant<loop_shape::EasedOffset, loop_shape::Pulse, loop_shape::Table,
                               loop_shape::Sequence, loop_shape::Spin, loop_shape::Offset>;

struct LoopSpec {
  double period = 1.0;  // seconds, finite and > 0
  double delay = 0.0;   // seconds, finite and >= 0
  LoopShape shape{loop_shape::Spin{}};

  // 0-3: EasedOffset with that easing variant, 4 Pulse, 5 Table, 6 Sequence, 7 Spin, 8 Offset.
  uint8_t tag() const;
  friend bool operator==(const LoopSpec&, const LoopSpec&) = default;
};

class LoopTrack {
 public:
  // Fatal for a period that is not finite and positive or a negative or non-finite delay.
  static LoopTrack make(const LoopSpec& spec, double now);

  void retime(const LoopSpec& spec, double now);
  void enabled(bool on, double now);
  void shift(double dt);
  // Marks a sequence as played to its end, so that it rests on its last pose.
  void stop() { finished_ = true; }
  // Moves only the start, so the loop's phase jumps while its weight keeps its timing.
  void move_start(double dt) { start_ += dt; }

  bool pending_start(double now) const;
  bool active(double now) const;
  double phase(double now) const;
  float sample_at(bool still, double now, double shared_time) const;
  std::optional<std::array<float, 2>> offset(bool still, double now) const;
  std::optional<Keyframe> pose(bool still, double now) const;

  const LoopSpec& spec() const { return spec_; }
  double start() const { return start_; }
  double phase_offset() const { return phase_offset_; }
  bool finished() const { return finished_; }
  const InlineTrack& weight() const { return weight_; }

 private:
  LoopTrack() = default;
  float weight_at(double now) const { return weight_.sample(now).value; }
  double loop_phase(double now) const;
  void fade_to(float value, double now);

  InlineTrack weight_{};
  LoopSpec spec_{};
  double start_ = 0.0;
  double phase_offset_ = 0.0;
  bool finished_ = false;
};

// The pose of a keyframe list at s seconds into it; fatal for an empty list.
Keyframe sample_keyframes(std::span<const Keyframe> keyframes, double s);

}  // namespace quon::motion
