// The frame trace file: its header, the frame lines with their incremental element records,
// the present-time fields of a live window and the closing statistics.
#include "quon/tooling/trace.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "quon/motion/ids.h"
#include "quon/render/present_time.h"
#include "quon/render/surface_stats.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/attached.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/tables.h"
#include "quon/tooling/args.h"
#include "quon/tooling/json_text.h"
#include "quon/tooling/trace_file.h"
#include "quon/window/host_runtime.h"

namespace quon::tooling::trace {
namespace {

namespace pt = render::present_time;
using nlohmann::json;

// Half away from zero, as every quantity of the trace is rounded.
int64_t quantise(double v, double k) {
  return int64_t(std::round(v * k));
}
int64_t quantise_f32(float v, float k) {
  return int64_t(std::round(v * k));
}

// A frame line's number that is a quantised value over its precision, written as a double.
json scaled(int64_t q, double k) {
  return json(double(q) / k);
}

bool traced(const element::ElementInfo& e, bool all) {
  return !e.empty && (all || e.key || e.name);
}

// The animation sources' names, `AnimSource::names`, without the runtime's library.
std::vector<std::string_view> source_names(uint16_t bits) {
  static constexpr std::string_view kNames[] = {"tracks", "growth",       "scroll", "reveal",
                                                "loop",   "scale-settle", "video",  "text-flight",
                                                "live",   "virtual-fill"};
  std::vector<std::string_view> out;
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (bits & (1u << i)) out.push_back(kNames[i]);
  return out;
}

std::string stats_line(render::surface_stats::Shared& shared) {
  namespace ss = render::surface_stats;
  const ss::SurfaceStats s = ss::read(shared, base::system_clock()->now());
  const ss::Counts& r = s.rates;
  const ss::Counts& t = s.totals;
  return fmt::format(
      "{}: {} redraws/s ({} unpaced), {} presents/s, {} failed acquires/s (occluded {}, timeout "
      "{}, outdated {}), {} skipped/s, {} loop turns/s ({} wakes); totals {} presents, {} "
      "failed, {} skipped; pacing: {}",
      s.name, r[ss::kRedraws], r[ss::kUnpaced], r[ss::kPresents],
      r[ss::kOccluded] + r[ss::kTimeouts] + r[ss::kOutdated], r[ss::kOccluded], r[ss::kTimeouts],
      r[ss::kOutdated], r[ss::kSkipped], r[ss::kTurns], r[ss::kWakes], t[ss::kPresents],
      t[ss::kOccluded] + t[ss::kTimeouts] + t[ss::kOutdated], t[ss::kSkipped], s.pacing.text());
}

// The present-time summary of a written trace: intervals between continuous presents and the
// lag of each present behind its target.
std::optional<pt::Summary> summarise(const std::string& path, double hz) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  pt::Summary s;
  s.hz = hz > 0 ? hz : 60;
  std::vector<double> intervals, lags;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (std::exchange(header, false)) continue;
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    ++s.frames;
    const auto present = j.find("present_ms");
    if (present == j.end()) continue;
    if (present->is_null()) {
      ++s.skipped;
      continue;
    }
    ++s.presented;
    if (const auto dt = j.find("present_dt_ms"); dt != j.end() && dt->is_number()) {
      const double v = dt->get<double>();
      intervals.push_back(v);
      if (v < 2) ++s.bunched;
      if (v > 1500 / s.hz) ++s.missed;
    }
    if (const auto target = j.find("target_ms"); target != j.end() && target->is_number())
      lags.push_back(present->get<double>() - target->get<double>());
  }
  if (s.presented == 0) return std::nullopt;
  s.interval = pt::stats(intervals);
  s.lag = pt::stats(lags);
  return s;
}

}  // namespace

FrameInput read_frame(runtime::Core& rt) {
  FrameInput f;
  f.elements = runtime::selection::keyed::keyed_rects(rt);
  for (const std::string_view path : runtime::element_snapshot(rt))
    f.empty_leaves.emplace(path);
  for (const runtime::Node& n : rt.nodes) {
    std::array<float, 7> t{n.abs.x0, n.abs.y0, n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0, 0,
                           0,        n.zoom};
    if (n.visual) {
      t[4] = n.visual->offset[0];
      t[5] = n.visual->offset[1];
    }
    f.targets.emplace_back(n.key_path, t);
  }
  f.reduced_motion = rt.host_state.reduced_motion;
  // A time scale of 0 or less stops the motion clock: motion is switched off.
  f.motion_off = !(rt.time_scale > 0);
  f.pressed = rt.input_state.pointer.press_key.has_value();
  // The transcript keeps the interaction lines for the trace, which takes them each frame.
  f.events = runtime::input::take_transcript(rt);
  const motion::AnimationStore& store = rt.scene.store();
  // Every track the store holds; the label says whether it is running.
  std::vector<motion::TrackId> live;
  for (uint32_t track = 0; track < store.track_slots(); ++track)
    if (store.alive(track)) live.push_back(store.track_id(track));
  std::unordered_map<motion::NodeId, const std::string*> paths;
  for (const runtime::Node& n : rt.nodes)
    paths.emplace(n.id, &n.key_path);
  f.tracks = motion::trace::track_label(store, live, [&](motion::NodeId id) {
    const auto it = paths.find(id);
    return it == paths.end() ? std::nullopt : std::optional<std::string>(*it->second);
  });
  const uint16_t sources = rt.settle_state.anim_sources;
  f.animating = sources != 0;
  if (f.animating) f.why = source_names(sources);
  const auto [edges, error] = rt.scene.sampling_error();
  f.scene_edges = edges;
  f.position_error_px = error;
  const motion::AnimationStore::Retargets retargets = rt.scene.take_retargets();
  f.retarget_lanes = retargets.lanes;
  f.velocity_error = retargets.velocity_jump;
  // The table of live channel samples is on while a trace reads the runtime; by name, so that
  // new channels are numbered in the same order every run.
  runtime::input::record_probes(rt);
  for (const auto& [name, probe] : *rt.input_state.probes)
    f.samples.emplace_back(std::string(name), std::string(probe.kind), probe.value);
  std::sort(f.samples.begin(), f.samples.end());
  return f;
}

Trace::Trace(std::FILE* out, std::string path) : out_(out), path_(std::move(path)) {}

std::unique_ptr<Trace> Trace::open_clock(const std::string& path, std::string_view clock,
                                         float width, float height, double hz, float scale) {
  std::error_code ignored;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) args::die(fmt::format("{}: {}", path, std::strerror(errno)));
  std::setvbuf(out, nullptr, _IOFBF, 8192);
  std::unique_ptr<Trace> t(new Trace(out, path));
  t->hz_ = hz;
  json header = {
      {"clock", clock},        {"height", double(height)}, {"hz", hz},         {"launch", "quon"},
      {"platform", "quon"},    {"scale", double(scale)},   {"type", "header"}, {"units", "pt"},
      {"width", double(width)}};
  if (clock == "wall") header["timestamp"] = "cpu-submit";
  t->write(json_text::dump(header) + "\n");
  return t;
}

Trace::~Trace() {
  if (stats_) {
    base::log_line("quon: ", "frames " + stats_line(*stats_));
    if (app_report_) base::log_line("quon: ", "app " + app_report_());
  }
  if (presents_) {
    settle_presents(std::chrono::milliseconds(150));
    std::fflush(out_);
    if (const auto s = summarise(path_, hz_)) std::fprintf(stderr, "%s\n", s->text().c_str());
  }
  std::fflush(out_);
  std::fclose(out_);
}

void Trace::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
}

uint32_t Trace::id(std::string_view path) {
  const auto [it, added] = ids_.try_emplace(std::string(path), 0);
  if (added) it->second = uint32_t(ids_.size());
  return it->second;
}

void Trace::write_frame(const FrameInput& frame, const PresentTarget& present, double frame_ms,
                        double cpu_ms) {
  json line = json::object();
  json m = json::array(), e = json::array(), sc = json::array(), g = json::array(),
       ai = json::array(), retarget = json::array(), tk = json::array();
  std::unordered_set<uint32_t> seen;
  const std::vector<element::ElementInfo>& list = frame.elements;
  for (const element::ElementInfo& el : list) {
    if (!traced(el, trace_all)) continue;
    const uint32_t id = this->id(el.path);
    seen.insert(id);
    Descriptor d{el.name.value_or(el.path), el.labels ? el.labels->first : "quon",
                 el.labels ? el.labels->second : "quon"};
    if (const auto it = descriptors_.find(id); it == descriptors_.end() || !(it->second == d)) {
      json desc = {{"cls", d.cls}, {"host", d.host}, {"id", id}, {"nm", d.name}, {"role", el.role}};
      if (el.parent && *el.parent < list.size() && traced(list[*el.parent], trace_all))
        desc["pv"] = this->id(list[*el.parent].path);
      m.push_back(std::move(desc));
      descriptors_[id] = d;
    }
    // The element's scale and blur curves.
    std::pair<std::string, std::string> names{d.name + ".scale", d.name + ".blur"};
    channels_.sample(names.first, "position", el.scale);
    channels_.owner(names.first, id, "ratio");
    channels_.sample(names.second, "position", el.blur);
    channels_.owner(names.second, id, "pt");
    if (const auto old = channel_names_.find(id); old != channel_names_.end()) {
      for (const std::string& name : {old->second.first, old->second.second})
        if (name != names.first && name != names.second) channels_.remove(name);
    }
    channel_names_[id] = std::move(names);

    // The entry.
    const bool clipped =
        std::abs(el.visible.x - el.rect.x) > 0.5f || std::abs(el.visible.y - el.rect.y) > 0.5f ||
        std::abs(el.visible.w - el.rect.w) > 0.5f || std::abs(el.visible.h - el.rect.h) > 0.5f;
    uint32_t low = 0;
    if (el.moving || el.ancestor_moving) low |= 1;
    if (el.scrolling) low |= 4;
    if (clipped) low |= 8;
    if (frame.empty_leaves.contains(el.path)) low |= 64;
    uint32_t intent = el.intent;
    if (frame.motion_off) intent |= 0x33;
    if (frame.reduced_motion) intent |= 3;
    if (el.ancestor_moving)
      intent |= 0x22;
    else if (el.in_flight)
      intent |= 0x20;
    const uint32_t flags = low | (intent << 8);

    const std::array<int64_t, 2> scroll{quantise(el.scroll[0], 100), quantise(el.scroll[1], 100)};
    const auto last_scroll = scrolls_.find(id);
    const std::array<int64_t, 2> was =
        last_scroll == scrolls_.end() ? std::array<int64_t, 2>{} : last_scroll->second;
    if (scroll != was) {
      sc.push_back({id, scaled(scroll[0], 100), scaled(scroll[1], 100)});
      if (scroll == std::array<int64_t, 2>{})
        scrolls_.erase(id);
      else
        scrolls_[id] = scroll;
    }

    Entry entry;
    entry.values = {quantise(el.rect.x, 100), quantise(el.rect.y, 100),   quantise(el.rect.w, 100),
                    quantise(el.rect.h, 100), quantise(el.opacity, 1000), quantise(el.v4, 100)};
    entry.flags = flags;
    entry.visible = {quantise_f32(el.visible.x, 100), quantise_f32(el.visible.y, 100),
                     quantise_f32(el.visible.w, 100), quantise_f32(el.visible.h, 100)};
    if (const auto it = entries_.find(id); it != entries_.end() && it->second == entry) continue;
    entries_[id] = entry;
    json item = {id,
                 scaled(entry.values[0], 100),
                 scaled(entry.values[1], 100),
                 scaled(entry.values[2], 100),
                 scaled(entry.values[3], 100),
                 scaled(entry.values[4], 1000),
                 scaled(entry.values[5], 100),
                 flags};
    if (clipped)
      for (const float v : {el.visible.x, el.visible.y, el.visible.w, el.visible.h})
        item.push_back(scaled(quantise(v, 100), 100));
    e.push_back(std::move(item));
  }

  // Gone elements keep their ids and descriptors.
  for (auto it = entries_.begin(); it != entries_.end();) {
    const uint32_t id = it->first;
    if (seen.contains(id)) {
      ++it;
      continue;
    }
    g.push_back(id);
    scrolls_.erase(id);
    if (const auto names = channel_names_.find(id); names != channel_names_.end()) {
      channels_.remove(names->second.first);
      channels_.remove(names->second.second);
      channel_names_.erase(names);
    }
    if (frame.motion_off) {
      const auto& v = it->second.values;
      ai.push_back(
          {id, scaled(v[0], 100), scaled(v[1], 100), scaled(v[2], 100), scaled(v[3], 100), 20, 0});
    }
    it = entries_.erase(it);
  }

  for (const auto& [path, target] : frame.targets) {
    const auto known = ids_.find(path);
    if (known == ids_.end()) continue;
    std::array<int64_t, 7> q{};
    for (size_t i = 0; i < q.size(); ++i)
      q[i] = quantise(target[i], 10000);
    const auto [it, first] = retargets_.try_emplace(known->second, q);
    if (first || it->second == q) continue;
    const auto& o = it->second;
    uint32_t position = 0;
    if (o[0] != q[0] || o[4] != q[4]) position |= 1;
    if (o[1] != q[1] || o[5] != q[5]) position |= 2;
    if (o[6] != q[6]) position = 15;
    uint32_t lanes = position;
    if (o[2] != q[2]) lanes += 4;
    if (o[3] != q[3]) lanes += 8;
    retarget.push_back({known->second, lanes, position});
    it->second = q;
  }
  std::erase_if(retargets_, [&](const auto& r) { return !seen.contains(r.first); });

  std::vector<motion::trace::TrackLabel> tracks = frame.tracks;
  std::sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) {
    return std::tie(a.label, a.prop, a.running) < std::tie(b.label, b.prop, b.running);
  });
  tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
  for (const motion::trace::TrackLabel& t : tracks) {
    const auto known = ids_.find(t.label);
    json who = known != ids_.end() ? json(known->second) : json(t.label);
    tk.push_back({std::move(who), std::string(t.prop), t.running ? 1 : 0});
  }

  json why = json::array();
  for (const std::string_view w : frame.why)
    why.push_back(std::string(w));
  line["quality"] = {{"animating", frame.animating},
                     {"cpu_ms", cpu_ms},
                     {"position_error_px", double(frame.position_error_px)},
                     {"retarget_lanes", frame.retarget_lanes},
                     {"scene_edges", frame.scene_edges},
                     {"velocity_error_pt_s", double(frame.velocity_error)},
                     {"why", std::move(why)}};
  for (auto& [key, list_value] : {std::pair{"ai", &ai},
                                  {"e", &e},
                                  {"g", &g},
                                  {"m", &m},
                                  {"retarget", &retarget},
                                  {"sc", &sc},
                                  {"tk", &tk}})
    if (!list_value->empty()) line[key] = std::move(*list_value);
  if (!frame.events.empty()) line["ev"] = frame.events;
  if (frame.pressed) line["k"] = 1;
  line["n"] = 1;
  line["t"] = double(quantise(frame_ms, 1000)) / 1000;

  for (const auto& [name, kind, value] : frame.samples)
    channels_.sample(name, kind, value);
  std::string text = json_text::dump(line);
  text.pop_back();  // the closing brace
  channels_.write_json(text);
  if (present.target_ms) {
    text += ",\"target_ms\":";
    json_text::append_plain(text, *present.target_ms);
  }
  finish(std::move(text), present);
}

void Trace::finish(std::string line, const PresentTarget& present) {
  if (!presents_) {
    write(line + "}\n");
    std::fflush(out_);
    return;
  }
  pt::PendingFrame f;
  f.has_drawable = present.drawable.has_value();
  f.sequence = present.drawable.value_or(0);
  f.continuous = present.continuous;
  f.line = std::move(line);
  presents_->record_summary([this](std::string_view text) { write(text); }, std::move(f));
  std::fflush(out_);
}

void Trace::write_frame(window::HostRuntime& rt, const window::trace::FrameRecord& frame,
                        double cpu_ms, double elapsed_ms) {
  PresentTarget present;
  if (frame.target) present.target_ms = pt::ms_since(start, *frame.target);
  present.drawable = frame.drawable;
  present.continuous = last_index_ && *last_index_ + 1 == frame.index;
  last_index_ = frame.index;
  runtime::Core* core = rt.core();
  write_frame(core ? read_frame(*core) : FrameInput{}, present, elapsed_ms, cpu_ms);
}

void Trace::record_presents(std::shared_ptr<pt::Log> log) {
  record_source(std::move(log));
}

void Trace::record_source(std::shared_ptr<pt::Source> source) {
  presents_ = std::make_unique<pt::Presents>(start, std::move(source));
}

void Trace::record_surface(std::shared_ptr<render::surface_stats::Shared> stats) {
  stats_ = std::move(stats);
}

void Trace::settle_presents(std::chrono::nanoseconds limit) {
  if (!presents_) return;
  // Present times arrive on a system thread; waiting for them is bounded in real time.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    presents_->poll();
    const bool waiting = std::any_of(
        presents_->pending().begin(), presents_->pending().end(),
        [](const auto& f) { return f.has_drawable && f.state == pt::PresentState::Pending; });
    if (!waiting || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  presents_->poll();
  presents_->flush([this](std::string_view text) { write(text); }, true);
  std::fflush(out_);
}

std::unique_ptr<window::trace::Trace> open(const window::TraceSettings& settings,
                                           std::string_view clock, float width, float height,
                                           double hz, float scale) {
  auto trace = Trace::open_clock(settings.path, clock, width, height, hz, scale);
  trace->trace_all = settings.trace_all;
  return trace;
}

void install() {
  window::trace::set_opener(&open);
}

}  // namespace quon::tooling::trace
