// Series events: pass 1 looks at each large step (out and back, drift and snap back, snap),
// pass 2 at pairs of moves separated by a short rest.
#include "quon/motion_gate/check/series.h"

#include <algorithm>
#include <cmath>

namespace quon::motion_gate::check::series {

namespace {

using paint::distance;

float dot(const PaintVec& a, const PaintVec& b) {
  float s = 0;
  for (size_t i = 0; i < a.size(); ++i)
    s += a[i] * b[i];
  return s;
}

// Per-frame flags: the frame's step was marked by pass 1, an event has its frame there.
constexpr uint8_t kMarked = 1;
constexpr uint8_t kHasEvent = 2;

struct Move {
  uint64_t first = 0, last = 0;
};

class Passes {
 public:
  Passes(std::span<const std::optional<PaintVec>> v, const Settings& s, const Weight& w)
      : v_(v), s_(s), w_(w), n_(v.size()), flags_(v.size(), 0) {}

  std::vector<Event> run() {
    if (n_ < 2) return {};
    for (uint64_t i = 1; i < n_; ++i)
      step(i);
    twice();
    std::stable_sort(out_.begin(), out_.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return std::move(out_);
  }

 private:
  bool has(uint64_t k) const { return v_[k].has_value(); }
  // The distance between frames k and k − 1, both present.
  float gap(uint64_t k) const { return distance(*v_[k], *v_[k - 1]); }
  bool rests(uint64_t k) const { return !has(k) || !has(k - 1) || gap(k) < s_.rest; }

  void add(std::string_view rule, uint64_t frame, uint64_t from, uint64_t to, float size) {
    out_.push_back({rule, frame, from, to, size});
    flags_[frame] |= kHasEvent;
  }

  void step(uint64_t i) {
    if (!has(i) || !has(i - 1)) return;
    const float w = w_(i);
    if (w <= 0) return;
    const float step = gap(i);
    if (step * w < std::fmin(s_.snap, s_.flash)) return;
    const float before = i >= 2 && has(i - 2) ? gap(i - 1) : 0;
    const float after = i + 1 < n_ && has(i + 1) ? gap(i + 1) : 0;
    const float still = step * 0.25f;
    if (before < still && out_and_back(i, step, w)) return;
    if (after < still && !(flags_[i] & kMarked) && drift_back(i, step, w)) return;
    if (!(flags_[i] & kMarked) && step * w >= s_.snap && before < still && after < still) {
      add("snap", i, i - 1, i, step);
    }
  }

  // A step out that comes back within the flash window.
  bool out_and_back(uint64_t i, float step, float w) {
    const uint64_t limit = std::min(i + s_.flash_window + 1, n_);
    uint64_t k = i + 1;
    for (; k < limit; ++k) {
      if (!has(k)) break;
      const bool next = k + 1 == n_ || !has(k + 1) || gap(k + 1) < s_.rest;
      if (rests(k) && next) break;
    }
    const uint64_t end = std::min(k, n_ - 1);
    const PaintVec& back = has(end) ? *v_[end] : *v_[k - 1];
    const float dev = distance_to_segment(*v_[i], *v_[i - 1], back);
    if (!(dev >= step * 0.5f && dev * w >= s_.flash)) return false;
    add("flash", i, i - 1, end, dev);
    flags_[i] |= kMarked;
    if (end > i) {
      const float half = step * 0.5f;
      bool found = false;
      for (uint64_t m = i + 1; m < end && !found; ++m) {
        if (has(m) && has(m - 1) && gap(m) >= half) {
          flags_[m] |= kMarked;
          found = true;
        }
      }
      if (!found && has(end) && has(end - 1) && gap(end) >= half) flags_[end] |= kMarked;
    }
    return true;
  }

  // A slow drift away from rest that snaps back to where it began.
  bool drift_back(uint64_t i, float step, float w) {
    const uint64_t lo = std::max<uint64_t>(s_.flash_window > i ? 0 : i - s_.flash_window, 2);
    std::optional<uint64_t> start;
    for (uint64_t j = i - 1; j > lo; --j) {
      if (rests(j - 1) && rests(j - 2) && has(j - 1)) {
        start = j - 1;
        break;
      }
    }
    if (!start) return false;
    const float half = step * 0.5f;
    for (uint64_t m = *start + 1; m < i; ++m) {
      if (!has(m) || !has(m - 1) || !(gap(m) < half)) return false;
    }
    const float dev = distance_to_segment(*v_[i - 1], *v_[*start], *v_[i]);
    if (!(dev >= half && dev * w >= s_.flash)) return false;
    add("flash", i, *start, i, dev);
    flags_[i] |= kMarked;
    return true;
  }

  void twice() {
    std::vector<Move> moves;
    for (uint64_t k = 1; k < n_;) {
      if (!(has(k) && has(k - 1) && gap(k) >= s_.rest)) {
        ++k;
        continue;
      }
      uint64_t e = k + 1;
      while (e < n_ && has(e) && has(e - 1) && gap(e) >= s_.rest)
        ++e;
      moves.push_back({k, e - 1});
      k = e;
    }
    for (size_t m = 1; m < moves.size(); ++m) {
      const Move& a = moves[m - 1];
      const Move& b = moves[m];
      const uint64_t rest = b.first - a.last - 1;
      if (rest < s_.min_rest || rest > s_.twice_window) continue;
      bool present = true;
      for (uint64_t k = a.first; k <= b.last && present; ++k)
        present = has(k);
      if (!present) continue;
      const PaintVec da = difference(*v_[a.last], *v_[a.first - 1]);
      const PaintVec db = difference(*v_[b.last], *v_[b.first - 1]);
      const float la = std::sqrt(dot(da, da)), lb = std::sqrt(dot(db, db));
      const float w = w_(b.first);
      if (!(la * w >= s_.flash && lb * w >= s_.flash)) continue;
      if (!(dot(da, db) > 0.7f * la * lb)) continue;
      if (flags_[b.first] & kMarked) continue;
      if ((flags_[a.first] | flags_[b.first]) & kHasEvent) continue;
      add("changes-twice", b.first, a.first - 1, b.last, la + lb);
    }
  }

  std::span<const std::optional<PaintVec>> v_;
  const Settings& s_;
  const Weight& w_;
  uint64_t n_;
  std::vector<uint8_t> flags_;
  std::vector<Event> out_;
};

}  // namespace

PaintVec difference(const PaintVec& c, const PaintVec& a) {
  PaintVec d;
  for (size_t i = 0; i < d.size(); ++i)
    d[i] = c[i] - a[i];
  return d;
}

float distance_to_segment(const PaintVec& p, const PaintVec& a, const PaintVec& c) {
  const PaintVec d = difference(c, a);
  const float dd = dot(d, d);
  if (!(dd >= 1e-12f)) return distance(p, a);
  const float t = std::clamp(dot(difference(p, a), d) / dd, 0.0f, 1.0f);
  PaintVec q;
  for (size_t i = 0; i < q.size(); ++i)
    q[i] = a[i] + d[i] * t;
  return distance(p, q);
}

std::vector<Event> events(std::span<const std::optional<PaintVec>> series, const Settings& s,
                          const Weight& weight) {
  return Passes(series, s, weight).run();
}

}  // namespace quon::motion_gate::check::series
