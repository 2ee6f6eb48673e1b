// Loop phases, weights, retiming and the sampling of each loop shape.
#include "quon/motion/looping.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"

namespace quon::motion {
namespace loop_shape {

bool operator==(const Table& a, const Table& b) {
  return std::ranges::equal(a.points, b.points) && a.table_period == b.table_period &&
         a.table_offset == b.table_offset && a.still_value == b.still_value && a.tag == b.tag;
}

bool operator==(const Sequence& a, const Sequence& b) {
  return std::ranges::equal(a.keyframes, b.keyframes) && a.tag == b.tag;
}

}  // namespace loop_shape

namespace {

constexpr float kFadeSeconds = 0.18f;

void check_period(const LoopSpec& spec) {
  if (!(std::isfinite(spec.period) && spec.period > 0.0)) {
    base::fatal("assertion failed: spec.period.is_finite() && spec.period > 0.0");
  }
}

void check_delay(const LoopSpec& spec) {
  if (!(std::isfinite(spec.delay) && spec.delay >= 0.0)) {
    base::fatal("assertion failed: spec.delay.is_finite() && spec.delay >= 0.0");
  }
}

bool is_sequence(const LoopSpec& spec) {
  return std::holds_alternative<loop_shape::Sequence>(spec.shape);
}

// The fractional part moved into [0, 1).
double wrap01(double v) {
  double f = v - std::floor(v);
  if (f >= 1.0) f = 0.0;
  return f;
}

float ease_at(const Easing& easing, float u) {
  return easing.eval(u).value;
}

}  // namespace

uint8_t LoopSpec::tag() const {
  if (const auto* e = std::get_if<loop_shape::EasedOffset>(&shape)) {
    return static_cast<uint8_t>(e->easing.kind());
  }
  return static_cast<uint8_t>(shape.index() + 3);
}

Keyframe sample_keyframes(std::span<const Keyframe> keyframes, double s) {
  if (keyframes.empty()) base::fatal("loop sequence has no keyframes");
  if (s <= 0.0) return keyframes.front();
  for (size_t i = 1; i < keyframes.size(); ++i) {
    const Keyframe& k = keyframes[i];
    if (!(k.time > s)) continue;
    const Keyframe& p = keyframes[i - 1];
    const float u = static_cast<float>((s - p.time) / (k.time - p.time));
    const float e = ease_at(k.easing, u);
    return {k.easing, s, p.value + e * (k.value - p.value),
            std::max(p.aux + e * (k.aux - p.aux), 0.0f)};
  }
  return keyframes.back();
}

LoopTrack LoopTrack::make(const LoopSpec& spec, double now) {
  check_period(spec);
  check_delay(spec);
  LoopTrack loop;
  loop.weight_.eps_x = 1.0f / 1024.0f;
  loop.weight_.eps_v = 10.0f / 1024.0f;
  loop.weight_.targets[0] = 1.0f;
  loop.spec_ = spec;
  loop.start_ = now + spec.delay;
  return loop;
}

double LoopTrack::loop_phase(double now) const {
  return wrap01(phase_offset_ + std::max(now - start_, 0.0) / spec_.period);
}

double LoopTrack::phase(double now) const {
  if (is_sequence(spec_)) {
    if (finished_) return 1.0;
    return std::clamp((now - start_) / spec_.period, 0.0, 1.0);
  }
  return loop_phase(now);
}

bool LoopTrack::pending_start(double now) const {
  return !finished_ && weight_.targets[0] > 0.0f && now < start_;
}

bool LoopTrack::active(double now) const {
  if (is_sequence(spec_)) return !finished_ && start_ <= now && now < start_ + spec_.period;
  const auto& l = weight_.layers[0];
  return (weight_.targets[0] > 0.0f && now >= start_) || (!l.at_rest() && now < l.end);
}

void LoopTrack::fade_to(float value, double now) {
  weight_.retarget(value, kFadeSeconds, 0.0f, now);
}

void LoopTrack::enabled(bool on, double now) {
  if (is_sequence(spec_)) {
    if (!on) {
      finished_ = true;
      fade_to(0.0f, now);
      return;
    }
    if (weight_.targets[0] == 0.0f) {  // switched off before: play it again from the start
      start_ = now + spec_.delay;
      finished_ = false;
    }
    fade_to(1.0f, now);
    return;
  }
  fade_to(on ? 1.0f : 0.0f, now);
}

void LoopTrack::shift(double dt) {
  start_ += dt;
  weight_.shift(dt);
}

void LoopTrack::retime(const LoopSpec& spec, double now) {
  check_period(spec);
  if (spec == spec_) return;
  if (is_sequence(spec_) || is_sequence(spec)) {
    check_delay(spec);
    *this = make(spec, now);
    return;
  }
  phase_offset_ = loop_phase(now);
  start_ = std::max(now, start_);
  spec_ = spec;
}

float LoopTrack::sample_at(bool still, double now, double shared_time) const {
  using namespace loop_shape;
  if (const auto* pulse = std::get_if<Pulse>(&spec_.shape)) {
    const double p = still ? 0.0 : loop_phase(now);
    const double tri = p < 0.5 ? 2.0 * p : 2.0 * (1.0 - p);
    const float e = kEaseInOut.eval_with_slope(static_cast<float>(tri)).y;
    return pulse->from + weight_at(now) * (pulse->to - pulse->from) * e;
  }
  if (const auto* table = std::get_if<Table>(&spec_.shape)) {
    if (still) return table->still_value;
    if (table->points.empty()) return 1.0f;
    const float q = static_cast<float>(
        wrap01(shared_time / double(table->table_period) - double(table->table_offset)));
    const auto& pts = table->points;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (!(pts[i].phase >= q)) continue;
      if (i == 0) return pts[0].value;
      const TablePoint& a = pts[i - 1];
      const TablePoint& b = pts[i];
      const float f = (q - a.phase) / std::max(b.phase - a.phase, 1e-6f);
      return a.value + f * (b.value - a.value);
    }
    return pts.back().value;
  }
  if (std::holds_alternative<Spin>(spec_.shape)) {
    return 6.2831855f * static_cast<float>(still ? 0.0 : loop_phase(now));
  }
  if (std::holds_alternative<Sequence>(spec_.shape)) return pose(still, now)->value;
  return 1.0f;
}

std::optional<std::array<float, 2>> LoopTrack::offset(bool still, double now) const {
  using namespace loop_shape;
  const std::array<float, 2>* from = nullptr;
  const std::array<float, 2>* to = nullptr;
  Easing easing = Easing::cubic_bezier(kEaseInOut);
  if (const auto* e = std::get_if<EasedOffset>(&spec_.shape)) {
    from = &e->from;
    to = &e->to;
    easing = e->easing;
  } else if (const auto* o = std::get_if<Offset>(&spec_.shape)) {
    from = &o->from;
    to = &o->to;
  } else {
    return std::nullopt;
  }
  // A still loop rests at the middle of its path.
  const float v = still ? 0.5f : ease_at(easing, static_cast<float>(loop_phase(now)));
  const float w = weight_at(now);
  return std::array<float, 2>{w * ((*from)[0] + ((*to)[0] - (*from)[0]) * v),
                              w * ((*from)[1] + ((*to)[1] - (*from)[1]) * v)};
}

std::optional<Keyframe> LoopTrack::pose(bool still, double now) const {
  const auto* seq = std::get_if<loop_shape::Sequence>(&spec_.shape);
  if (!seq) return std::nullopt;
  if (seq->keyframes.empty()) base::fatal("loop sequence has no keyframes");
  const double length = seq->keyframes.back().time;
  const double s =
      (still || finished_) ? length : std::clamp((now - start_) / spec_.period, 0.0, 1.0) * length;
  return sample_keyframes(seq->keyframes, s);
}

}  // namespace quon::motion
