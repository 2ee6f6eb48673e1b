// The kick scan per track and axis, its two-second windows, and the dedupe by ancestry.
#include "quon/motion_gate/check/kicks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace quon::motion_gate::check::kicks {

namespace {

constexpr float kStill = 0.005f;    // pt: a smaller step holds still
constexpr float kTravel = 0.25f;    // pt travelled before a rest counts
constexpr uint64_t kLongRest = 3;   // frames: a rest at least this long ends the travel
constexpr double kSpanSeconds = 2;  // the window the kicks are counted in

bool shown(const Recording& rec, const Snap& s, uint64_t frame) {
  return frame > rec.settle && s.opacity >= threshold("faint") && s.opacity > 0.02f &&
         visible_area(s, rec.width, rec.height) >= 1.0f;
}

float sign(float d) {
  if (d > 0) return 1;
  if (d < 0) return -1;
  return std::nanf("");
}

// The frames at which the track's edge on `axis` set off again after a qualifying rest.
std::vector<uint64_t> restarts(const Recording& rec, const Track& track, size_t axis,
                               uint64_t half) {
  std::vector<uint64_t> out;
  uint64_t rest = 0;
  float travel = 0, dir = 0;
  std::optional<std::pair<uint64_t, float>> prev;
  bool fresh = true;
  for (const auto& [frame, s] : track.samples) {
    if (!shown(rec, s, frame)) {
      fresh = true;
      continue;
    }
    const float c = s.rect[axis];
    if (fresh || !prev || prev->first + 1 != frame) {
      if (fresh) rest = 0, travel = 0, dir = 0;
      fresh = false;
      prev = {frame, c};
      continue;
    }
    const float d = c - prev->second;
    if (std::fabs(d) < kStill) {
      ++rest;
    } else {
      float base = travel;
      if (rest >= kLongRest) {
        base = 0;
        if (rest <= half && sign(d) == dir && travel >= kTravel) out.push_back(frame);
      }
      travel = std::fabs(d) + base;
      dir = sign(d);
      rest = 0;
    }
    prev = {frame, c};
  }
  return out;
}

bool disqualifying(const std::string& name) {
  return !name.starts_with("event");
}

}  // namespace

std::vector<size_t> ancestors(const std::vector<Track>& tracks, size_t index) {
  std::vector<size_t> out{index};
  for (std::optional<uint64_t> up = tracks[index].parent;
       up && *up < tracks.size() && out.size() <= tracks.size(); up = tracks[*up].parent)
    out.push_back(size_t(*up));
  return out;
}

size_t depth(const std::vector<Track>& tracks, size_t index) {
  return ancestors(tracks, index).size();
}

void kicks(const Recording& rec, const std::set<size_t>& loops, std::vector<Finding>& findings) {
  const uint64_t half = uint64_t(std::max(rec.fps * 0.5, 0.0));
  const uint64_t span = uint64_t(std::max(rec.fps * kSpanSeconds, 0.0));
  const size_t n = size_t(std::max(threshold("stop-start"), 1.0f));
  std::vector<Candidate> candidates;
  for (size_t t = 0; t < rec.tracks.size(); ++t) {
    if (loops.contains(t)) continue;
    const Track& track = rec.tracks[t];
    for (size_t axis = 0; axis < 2; ++axis) {
      const std::vector<uint64_t> k = restarts(rec, track, axis, half);
      std::optional<size_t> found;
      for (size_t i = 0; i + n - 1 < k.size() && !found; ++i) {
        const size_t j = i + n - 1;
        if (k[j] - k[i] > span) continue;
        const bool input = std::any_of(rec.inputs.begin(), rec.inputs.end(), [&](const auto& in) {
          return k[i] <= in.first && in.first <= k[j] && disqualifying(in.second);
        });
        if (!input) found = i;
      }
      if (!found) continue;
      const size_t i = *found;
      size_t count = 0;
      while (i + count < k.size() && k[i + count] - k[i] <= span)
        ++count;
      candidates.emplace_back(t, Finding{short_key(track.name),
                                         fmt::format("{} rests and sets off again {} times in {} s",
                                                     axis == 0 ? "x" : "y", count, kSpanSeconds),
                                         "stop-start", k[i]});
      break;
    }
  }
  std::vector<size_t> depths(rec.tracks.size(), 0);
  for (const auto& [t, f] : candidates)
    depths[t] = depth(rec.tracks, t);
  std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
    if (depths[a.first] != depths[b.first]) return depths[a.first] < depths[b.first];
    return a.second.frame < b.second.frame;
  });
  std::vector<std::pair<size_t, uint64_t>> kept;
  for (auto& [t, f] : candidates) {
    const std::vector<size_t> up = ancestors(rec.tracks, t);
    const auto in_up = [&](size_t x) { return std::find(up.begin(), up.end(), x) != up.end(); };
    const bool dropped = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
      const uint64_t apart = k.second > f.frame ? k.second - f.frame : f.frame - k.second;
      if (apart > span) return false;
      const auto& parent = rec.tracks[k.first].parent;
      return in_up(k.first) || (parent && in_up(size_t(*parent)));
    });
    if (dropped) continue;
    kept.emplace_back(t, f.frame);
    findings.push_back(std::move(f));
  }
}

}  // namespace quon::motion_gate::check::kicks
