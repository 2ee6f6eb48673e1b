// The painted-property rules: each property of each element's paint as a series, its events
// judged against inputs, instant commits, hover and press, intents and loads.
#include "quon/motion_gate/check/painted.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quon/motion_gate/check/intent.h"

namespace quon::motion_gate::check::painted {

namespace {

bool flag_at(const std::vector<bool>& flags, uint64_t f) {
  return f < flags.size() && flags[f];
}

size_t inputs_within(const Recording& rec, uint64_t lo, uint64_t hi) {
  return size_t(std::count_if(rec.inputs.begin(), rec.inputs.end(),
                              [&](const auto& in) { return lo <= in.first && in.first <= hi; }));
}

// A fill that follows a hover or press animation somewhere in [a, b].
bool follows_pointer(const std::vector<PaintFrame>& frames, uint64_t a, uint64_t b) {
  for (uint64_t k = std::max<uint64_t>(a, 1); k <= b && k < frames.size(); ++k) {
    if (!frames[k] || !frames[k - 1]) continue;
    const paint::Paint& p = *frames[k].paint;
    const paint::Paint& q = *frames[k - 1].paint;
    if (p.hover != q.hover || p.press != q.press) return true;
  }
  return false;
}

std::string value_at(const std::vector<PaintFrame>& frames, uint64_t f, std::string_view row) {
  if (f >= frames.size() || !frames[f]) return "–";
  return paint::value(*frames[f].paint, row);
}

}  // namespace

bool after_load(const Recording& rec, uint64_t frame) {
  return std::any_of(rec.loads.begin(), rec.loads.end(),
                     [&](uint64_t v) { return v <= frame && frame - v <= 2; });
}

series::Settings settings(const Recording& rec, float rest) {
  series::Settings s;
  s.min_rest = 2;
  const auto frames_of = [&](double seconds) {
    const double n = std::round(rec.fps * seconds);
    return n > 0 ? uint64_t(n) : 0;
  };
  s.twice_window = frames_of(threshold("changes-twice"));
  s.flash_window = frames_of(0.4);
  s.snap = threshold("snap");
  s.flash = threshold("flash");
  s.rest = rest;
  return s;
}

std::vector<PaintFrame> paint_frames(const Track& track, const Recording& rec) {
  std::vector<PaintFrame> out(rec.frames);
  for (size_t k = 0; k < track.samples.size() && k < track.paints.size(); ++k) {
    const auto& [f, s] = track.samples[k];
    const auto& p = track.paints[k];
    if (f >= rec.frames || !p || f < rec.settle) continue;
    if (!shows(s, rec.width, rec.height) || faint(s)) continue;
    if (s.flags & (LEAVING | INTENT) || p->instant) continue;
    out[f] = {&s, &*p};
  }
  return out;
}

float frame_weight(const std::vector<PaintFrame>& frames, size_t row, const Recording& rec,
                   uint64_t f) {
  if (f >= frames.size() || !frames[f]) return 0;
  const Rect& v = frames[f].snap->visible;
  const float x = std::fmax(v[0], 0.0f), y = std::fmax(v[1], 0.0f);
  const paint::Rect r{x, y, std::fmax(std::fmin(v[0] + v[2], rec.width) - x, 0.0f),
                      std::fmax(std::fmin(v[1] + v[3], rec.height) - y, 0.0f)};
  return paint::PROPERTIES[row].weight(*frames[f].paint, r) *
         std::fmin(frames[f].snap->opacity, 1.0f);
}

float step_weight(const std::vector<PaintFrame>& frames, size_t row, const Recording& rec,
                  uint64_t i) {
  const float here = frame_weight(frames, row, rec, i);
  return i == 0 ? here : std::fmax(here, frame_weight(frames, row, rec, i - 1));
}

std::vector<Candidate> painted(const Recording& rec, const std::set<size_t>& loops) {
  std::vector<Candidate> out;
  const series::Settings s = settings(rec, 0.04f);
  for (size_t t = 0; t < rec.tracks.size(); ++t) {
    const Track& track = rec.tracks[t];
    if (loops.contains(t) || track.paints.empty()) continue;
    const std::vector<PaintFrame> frames = paint_frames(track, rec);
    if (std::none_of(frames.begin(), frames.end(), [](const PaintFrame& p) { return bool(p); }))
      continue;
    std::vector<std::optional<paint::PaintVec>> values(frames.size());
    std::vector<float> own(frames.size());
    std::vector<bool> known(frames.size());
    for (size_t row = 0; row < paint::PROPERTIES.size(); ++row) {
      const paint::Property& prop = paint::PROPERTIES[row];
      // A paint equal to the frame before's has its vector; a row whose value never changes
      // between two frames has no events.
      bool changes = false;
      for (size_t i = 0; i < frames.size(); ++i) {
        values[i].reset();
        if (!frames[i] || (frames[i].paint->at_once & (1u << row))) continue;
        if (i > 0 && values[i - 1] && *frames[i].paint == *frames[i - 1].paint) {
          values[i] = values[i - 1];
          continue;
        }
        values[i] = prop.vector(*frames[i].paint);
        changes = changes || (i > 0 && values[i - 1] && *values[i - 1] != *values[i]);
      }
      if (!changes) continue;
      // Each frame's own weight once; a step's is the larger of its frame's and the one before.
      std::fill(known.begin(), known.end(), false);
      const auto weight_of = [&](uint64_t f) {
        if (!known[f]) own[f] = frame_weight(frames, row, rec, f), known[f] = true;
        return own[f];
      };
      const series::Weight weight = [&](uint64_t i) {
        return i == 0 ? weight_of(0) : std::fmax(weight_of(i), weight_of(i - 1));
      };
      for (const series::Event& e : series::events(values, s, weight)) {
        uint64_t lo, hi;
        if (e.rule == "snap") {
          if (inputs_within(rec, e.frame == 0 ? 0 : e.frame - 1, e.frame) > 0) continue;
          if (flag_at(rec.instant, e.frame)) continue;
          lo = hi = e.frame;
        } else {
          const size_t allowed = e.rule == "flash" ? 1 : 0;
          if (inputs_within(rec, e.from + 1, e.to) > allowed) continue;
          lo = e.from + 1;
          hi = e.to;
        }
        if (row == 0 && follows_pointer(frames, lo, hi)) continue;
        if (intended(track, e.frame, e.rule) || after_load(rec, e.frame)) continue;
        std::string message;
        if (e.rule == "snap") {
          message = fmt::format("{} {} → {} in one frame", prop.name,
                                value_at(frames, e.frame - 1, prop.name),
                                value_at(frames, e.frame, prop.name));
        } else if (e.rule == "flash") {
          message =
              fmt::format("{} {} → {} → {} over frames {}–{}", prop.name,
                          value_at(frames, e.from, prop.name), value_at(frames, e.frame, prop.name),
                          value_at(frames, e.to, prop.name), e.from, e.to);
        } else {
          message = fmt::format("{} {} → {}, rests, then → {} over frames {}–{}", prop.name,
                                value_at(frames, e.from, prop.name),
                                value_at(frames, e.frame - 1, prop.name),
                                value_at(frames, e.to, prop.name), e.from, e.to);
        }
        out.emplace_back(t, Finding{short_key(track.name), std::move(message), e.rule, e.frame});
      }
    }
  }
  z_order(rec, out);
  return out;
}

}  // namespace quon::motion_gate::check::painted
