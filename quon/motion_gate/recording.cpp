// The recording's sampling: element records into tracks, commit causes, grids and tooltips.
#include "quon/motion_gate/recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "quon/clipboard/tracker.h"
#include "quon/runtime/commit/collect.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/keyed.h"

namespace quon::motion_gate {

namespace check {

std::optional<size_t> Track::sample_at(uint64_t frame) const {
  const auto it = std::lower_bound(samples.begin(), samples.end(), frame,
                                   [](const auto& s, uint64_t f) { return s.first < f; });
  if (it == samples.end() || it->first != frame) return std::nullopt;
  return size_t(it - samples.begin());
}

void Recording::commits(bool scrolling, uint16_t causes) {
  commit_log.emplace_back(scrolling, uint16_t(causes & 0xF));
  instant.push_back((causes & 0x200) != 0);
}

void Recording::sample_with(std::span<const element::ElementInfo> records,
                            const paint_probe::Paints* paints) {
  const uint64_t f = frames++;
  if (records.empty()) return;
  const size_t n = records.size();
  const auto parent_of = [&](size_t i) -> std::optional<size_t> {
    const auto& p = records[i].parent;
    if (p && *p < n) return size_t(*p);
    return std::nullopt;
  };

  std::unordered_set<std::string_view> live;
  for (const auto& r : records)
    if (!r.exiting) live.insert(r.path);

  std::vector<bool> has_child(n, false);
  for (size_t i = 0; i < n; ++i)
    if (auto p = parent_of(i)) has_child[*p] = true;

  // Children follow their parents, so walking backwards a parent has heard from all of them.
  std::vector<bool> shows(n, false);
  for (size_t i = n; i-- > 0;) {
    const auto& r = records[i];
    const bool drawn =
        r.opacity > 0.02f && (r.fill.a > 0.01f || (r.text && !r.text->empty()) || !has_child[i]);
    if (drawn) shows[i] = true;
    if (shows[i])
      if (auto p = parent_of(i)) shows[*p] = true;
  }

  std::vector<std::optional<size_t>> track_of(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& r = records[i];
    std::string name =
        r.exiting && !live.empty() && live.contains(r.path) ? r.path + " (leaving)" : r.path;
    size_t t;
    if (auto it = index.find(name); it != index.end()) {
      t = it->second;
    } else {
      t = tracks.size();
      tracks.emplace_back();
      tracks.back().name = name;
      index.emplace(std::move(name), t);
    }
    track_of[i] = t;
    std::optional<size_t> parent_track;
    if (auto p = parent_of(i)) parent_track = track_of[*p];

    uint8_t flags = 0;
    if (r.exiting) flags |= LEAVING;
    if (r.scrolling) flags |= SCROLLING;
    if (r.ancestor_growing || r.settling) flags |= GROWING;
    if (r.intent != 0) flags |= INTENT;
    if (r.exempt) flags |= EXEMPT;
    if (r.kind == "text") flags |= TEXT;
    if (shows[i]) flags |= SHOWS;

    Track& track = tracks[t];
    if (!track.samples.empty() && track.samples.back().first == f) continue;
    if (parent_track) track.parent = *parent_track;
    if (!track.first_text && r.text && !r.text->empty()) track.first_text = *r.text;

    const bool link = r.kind == "link";
    if (r.text && !r.text->empty() && (!r.selectable || link) &&
        (track.texts.empty() || track.texts.back().second != *r.text))
      track.texts.emplace_back(f, *r.text);
    if (r.selectable && !link) {
      const std::string w = r.text.value_or("");
      const bool fresh =
          track.selectable_texts.empty() ? !w.empty() : track.selectable_texts.back().second != w;
      if (fresh) track.selectable_texts.emplace_back(f, w);
    }

    Snap s;
    s.rect = {r.rect.x, r.rect.y, r.rect.w, r.rect.h};
    s.visible = {r.visible.x, r.visible.y, r.visible.w, r.visible.h};
    s.scroll = r.scroll;
    s.opacity = r.opacity;
    s.scale = r.scale;
    s.phase = r.loop_phase ? float(*r.loop_phase) : std::numeric_limits<float>::quiet_NaN();
    s.flags = flags;
    track.samples.emplace_back(f, s);

    if (paints) {
      track.paints.resize(track.samples.size() - 1);
      const auto it = paints->find({r.path, r.exiting});
      track.paints.push_back(it == paints->end() ? std::nullopt
                                                 : std::optional<paint::Paint>(it->second));
    }
  }
}

void Recording::grid(std::shared_ptr<const raster::Grid> g) {
  grids.resize(frames == 0 ? 0 : frames - 1);
  grids.push_back(std::move(g));
}

}  // namespace check

void Sampler::input(std::string_view source) {
  recording.inputs.emplace_back(recording.frames, std::string(source));
}

void Sampler::frame(runtime::Core& rt, bool awake) {
  Recording& rec = recording;
  rec.awake.push_back(awake);
  const uint16_t causes = uint16_t(runtime::commit::take_causes(rt));
  bool scrolling = false;
  for (const auto& [id, state] : rt.scroll_stage.scrolls)
    scrolling = scrolling || state.in_motion();
  rec.commits(scrolling, causes);

  const auto records = runtime::selection::keyed::keyed_rects(rt);
  const paint_probe::Paints paints = paint_probe::probe(rt);
  rec.sample_with(records, &paints);

  const auto& list = rt.paint_state.paint;
  const uint64_t size = list.size() * sizeof(display::Instance);
  bytes_.resize(sizeof size + size);
  std::memcpy(bytes_.data(), &size, sizeof size);
  if (size) std::memcpy(bytes_.data() + sizeof size, list.data(), size);
  const uint64_t hash = clipboard::siphash13(0, 0, bytes_);
  std::shared_ptr<const check::raster::Grid> g;
  if (last_grid && hash == last_hash) {
    g = last_grid;
  } else {
    std::vector<check::raster::Icon> icons;
    icons.reserve(rt.paint_state.filtered_icons.size());
    for (const auto& [u, v, page] : rt.paint_state.filtered_icons)
      icons.push_back(check::raster::icon_key(u, v, page));
    g = std::make_shared<const check::raster::Grid>(
        check::raster::rasterize_with(list, icons, rec.width, rec.height, rt.scale));
    last_grid = g;
    last_hash = hash;
  }
  rec.grid(std::move(g));

  rec.overlays.resize(rec.frames == 0 ? 0 : rec.frames - 1);
  const auto& shown = rt.paint_state.help.shown;
  if (shown)
    rec.overlays.emplace_back(check::Rect{shown->x, shown->y, shown->size[0], shown->size[1]});
  else
    rec.overlays.emplace_back(std::nullopt);
}

}  // namespace quon::motion_gate
