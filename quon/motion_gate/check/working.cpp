// The working data the element rules share: input frames, containers, the loop set, and the
// frames where tracks appear and vanish.
#include <algorithm>

#include "quon/motion_gate/check/loops.h"
#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

bool Working::input_between(uint64_t from, uint64_t to) const {
  return std::any_of(input_frames.begin(), input_frames.end(),
                     [&](uint64_t g) { return from <= g && g <= to; });
}

std::vector<uint64_t> appear_frames(const Track& track) {
  std::vector<uint64_t> out;
  const auto& s = track.samples;
  if (s.empty()) return out;
  out.push_back(s[0].first);
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i].first != s[i - 1].first + 1) out.push_back(s[i].first);
  return out;
}

std::vector<uint64_t> vanish_frames(const Track& track, uint64_t frame_count) {
  std::vector<uint64_t> out;
  const auto& s = track.samples;
  if (s.empty()) return out;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i].first != s[i - 1].first + 1) out.push_back(s[i - 1].first + 1);
  if (s.back().first + 1 < frame_count) out.push_back(s.back().first + 1);
  return out;
}

Working working(const Recording& rec) {
  Working w;
  for (const auto& [frame, source] : rec.inputs)
    w.input_frames.push_back(frame);
  for (const Track& t : rec.tracks)
    if (t.parent && *t.parent < rec.tracks.size()) w.containers.insert(size_t(*t.parent));
  w.loop_set = loops::looping(rec);
  for (size_t i = 0; i < rec.tracks.size(); ++i) {
    for (uint64_t f : appear_frames(rec.tracks[i]))
      if (f > rec.settle) w.mounts[f].push_back(i);
    for (uint64_t f : vanish_frames(rec.tracks[i], rec.frames))
      if (f > rec.settle) w.exits[f].push_back(i);
  }
  return w;
}

}  // namespace quon::motion_gate::check
