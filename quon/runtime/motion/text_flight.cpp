// Text flight progress and fades, and the launch offsets of travelling nodes.
#include "quon/runtime/motion/text_flight.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quon/runtime/motion/flight.h"

namespace quon::runtime::motion {

namespace {

constexpr double kReducedSeconds = 0.15;
// The reduced-motion ramp counts as done at the double nearest 1 - 2^-25.
constexpr double kLanded = 0.9999999701976776;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

double reduced_ramp(double start, double t) {
  return std::clamp((t - start) / kReducedSeconds, 0.0, 1.0);
}

}  // namespace

TextFlight TextFlight::make(std::string departs, std::string lands, const FRect& from,
                            const FRect& to, std::vector<display::Instance> instances, float scale,
                            double t0) {
  TextFlight f;
  f.departs = std::move(departs);
  f.lands = std::move(lands);
  f.instances = std::move(instances);
  f.track.eps_x = 1.0f / 1024;
  f.track.eps_v = 10.0f / 1024;
  f.track.retarget(1, 0.32f, 0, t0);
  f.from = from;
  f.to = to;
  f.measured = from;
  f.current = from;
  f.drawn_target = to;
  f.start = t0;
  f.scale = scale;
  return f;
}

bool TextFlight::departs_from(std::string_view key_path,
                              const std::optional<std::string>& flight) const {
  return motion::flight::selects(departs, key_path, flight);
}

bool TextFlight::lands_on(std::string_view key_path,
                          const std::optional<std::string>& flight) const {
  return motion::flight::selects(lands, key_path, flight);
}

float TextFlight::progress(bool reduced, double t) const {
  if (reduced) return float(reduced_ramp(start, t));
  return clamp01(track.sample(t).value);
}

std::pair<float, float> TextFlight::alphas_for(const FRect& landing, bool reduced, double t) const {
  if (reduced) {
    float q = float(reduced_ramp(start, t));
    return {1 - q, q};
  }
  float p = progress(false, t);
  if (std::fabs(landing[3] - from[3]) > 2) {
    // The text reflowed: a quick cross-fade.
    return {clamp01(1 - 4 * p), clamp01((p - 0.1f) / 0.3f)};
  }
  return {clamp01(1 - p / 0.4f), clamp01(2 * p)};
}

double TextFlight::end() const {
  const quon::motion::layer::Layer& l = track.layers[0];
  return l.at_rest() ? start : l.end;
}

bool TextFlight::measure(const FRect& landing, bool reduced, double t) {
  measured = landing;
  if (reduced) {
    current = landing;
    return reduced_ramp(start, t) >= kLanded;
  }
  float p = progress(false, t);
  for (size_t i = 0; i < 4; ++i)
    current[i] = from[i] + (landing[i] - from[i]) * p;
  return t >= end();
}

namespace flights {

namespace {

// The travel value per axis, 1 (arrived) when the node has none.
std::array<float, 2> travel_of(const quon::motion::Scene& scene, NodeId node) {
  if (auto v = scene.get<quon::motion::Pair>(node, quon::motion::prop::TRAVEL)) return *v;
  return {1, 1};
}

}  // namespace

std::pair<std::array<float, 2>, std::array<float, 2>> travel_offset(
    const Launched& e, const quon::motion::Scene& scene) {
  if (!e.has_sample) return {};
  std::array<float, 2> p = travel_of(scene, e.node);
  std::array<float, 2> r{};
  if (auto v = scene.store().velocity_of(e.node, quon::motion::prop::TRAVEL)) r = *v;
  std::array<float, 2> offset{}, velocity{};
  for (size_t k = 0; k < 2; ++k) {
    offset[k] = (1 - p[k]) * (e.anchor[k] - e.sample[k]);
    velocity[k] = r[k] * (e.sample[k] - e.anchor[k]) + p[k] * e.velocity[k];
  }
  return {offset, velocity};
}

Launched* Launches::find(NodeId node) {
  for (Launched& e : entries)
    if (e.node == node) return &e;
  return nullptr;
}

const Launched* Launches::find(NodeId node) const {
  for (const Launched& e : entries)
    if (e.node == node) return &e;
  return nullptr;
}

bool Launches::flying(NodeId node) const {
  return find(node) != nullptr;
}

void Launches::keep(std::span<const std::pair<NodeId, std::string>> flying_nodes) {
  std::erase_if(entries, [&](const Launched& e) {
    return std::none_of(flying_nodes.begin(), flying_nodes.end(),
                        [&](const auto& f) { return f.first == e.node; });
  });
}

std::array<float, 2> Launches::offset_fix(const quon::motion::Scene& scene, NodeId node,
                                          std::array<float, 2> x, uintptr_t ref, double now) {
  Launched* e = find(node);
  if (!e) return {};
  if (e->has_sample && e->sample_ref == ref && now > e->sample_time) {
    for (size_t k = 0; k < 2; ++k)
      e->velocity[k] = float((x[k] - e->sample[k]) / (now - e->sample_time));
  }
  e->sample = x;
  e->sample_time = now;
  e->sample_ref = ref;
  e->has_sample = true;
  std::array<float, 2> p = travel_of(scene, node);
  return {(1 - p[0]) * (e->anchor[0] - x[0]), (1 - p[1]) * (e->anchor[1] - x[1])};
}

std::pair<std::array<float, 2>, std::array<float, 2>> Launches::lead(
    const quon::motion::Scene& scene, NodeId node) const {
  const Launched* e = find(node);
  if (!e) return {};
  auto [offset, velocity] = travel_offset(*e, scene);
  return {offset, {velocity[0] - e->velocity[0], velocity[1] - e->velocity[1]}};
}

std::array<float, 2> Launches::carried(const quon::motion::Scene& scene, NodeId node) const {
  const Launched* e = find(node);
  if (!e) return {};
  std::array<float, 2> offset = travel_offset(*e, scene).first;
  auto v = scene.get<quon::motion::Pair>(node, quon::motion::prop::TRAVEL);
  for (size_t k = 0; k < 2; ++k) {
    if (e->carry_span[k] <= 1e-4f) continue;
    float remaining = v ? 1 - (*v)[k] : 0;
    offset[k] += e->carry[k] * std::clamp(remaining / e->carry_span[k], 0.0f, 1.0f);
  }
  return offset;
}

std::array<float, 2> Launches::restart(const quon::motion::Scene& scene, NodeId node) {
  Launched* e = find(node);
  if (!e) return {};
  std::array<float, 2> before = travel_offset(*e, scene).first;
  const std::array<float, 2> started = std::exchange(e->offset, {});
  before = {before[0] + started[0], before[1] + started[1]};
  if (!e->has_sample) return before;
  e->carry = carried(scene, node);
  auto v = scene.get<quon::motion::Pair>(node, quon::motion::prop::TRAVEL);
  e->carry_span = v ? std::array<float, 2>{1 - (*v)[0], 1 - (*v)[1]} : std::array<float, 2>{};
  e->anchor = e->sample;
  return before;
}

}  // namespace flights

}  // namespace quon::runtime::motion
