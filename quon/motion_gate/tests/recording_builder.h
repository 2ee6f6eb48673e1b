// Builds motion-gate recordings by hand for the checker's tests: tracks with samples and paints,
// words, inputs, commits, grids, and the fixed fields set directly on `rec`.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quon/motion_gate/recording.h"

namespace quon::motion_gate::recording_builder {

using check::Recording;
using check::Snap;

inline Snap snap(float x, float y, float w, float h, float opacity = 1,
                 float phase = std::numeric_limits<float>::quiet_NaN(),
                 uint8_t flags = check::SHOWS) {
  Snap s;
  s.rect = {x, y, w, h};
  s.visible = s.rect;
  s.opacity = opacity;
  s.phase = phase;
  s.flags = flags;
  return s;
}

struct Builder {
  Recording rec;

  explicit Builder(float width = 800, float height = 600, double fps = 60)
      : rec(width, height, fps) {}

  // A new track (or the named one), under `parent`.
  size_t track(const std::string& name, std::optional<size_t> parent = std::nullopt) {
    if (auto it = rec.index.find(name); it != rec.index.end()) return it->second;
    rec.tracks.emplace_back();
    rec.tracks.back().name = name;
    rec.tracks.back().parent = parent;
    rec.index.emplace(name, rec.tracks.size() - 1);
    return rec.tracks.size() - 1;
  }
  // A sample at `frame` (after the track's last), with its paint; the run reaches the frame.
  Builder& sample(size_t t, uint64_t frame, const Snap& s,
                  std::optional<check::paint::Paint> p = std::nullopt) {
    auto& track = rec.tracks[t];
    track.samples.emplace_back(frame, s);
    track.paints.push_back(std::move(p));
    reach(frame);
    return *this;
  }
  Builder& text(size_t t, uint64_t frame, const std::string& words) {
    rec.tracks[t].texts.emplace_back(frame, words);
    if (!rec.tracks[t].first_text && !words.empty()) rec.tracks[t].first_text = words;
    return *this;
  }
  Builder& selectable(size_t t, uint64_t frame, const std::string& words) {
    rec.tracks[t].selectable_texts.emplace_back(frame, words);
    return *this;
  }
  Builder& input(uint64_t frame) {
    rec.inputs.emplace_back(frame, "script");
    return *this;
  }
  // The commit causes and scroll flag of a frame (the frame's entries exist once reached).
  Builder& commit(uint64_t frame, bool scrolling, uint16_t causes) {
    reach(frame);
    rec.commit_log[frame] = {scrolling, uint16_t(causes & 0xF)};
    rec.instant[frame] = (causes & 0x200) != 0;
    return *this;
  }
  Builder& grid(uint64_t frame, std::shared_ptr<const check::raster::Grid> g) {
    reach(frame);
    rec.grids[frame] = std::move(g);
    return *this;
  }
  // Frames up to `frame` counted, each with its per-frame entries.
  void reach(uint64_t frame) {
    if (rec.frames > frame) return;
    rec.frames = frame + 1;
    rec.commit_log.resize(rec.frames);
    rec.instant.resize(rec.frames);
    rec.awake.resize(rec.frames);
    rec.grids.resize(rec.frames);
    rec.overlays.resize(rec.frames);
  }
};

}  // namespace quon::motion_gate::recording_builder
