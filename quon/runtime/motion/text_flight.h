// Text flights, which carry drawn glyphs from a departing element to a landing one, and launches,
// which follow a travelling node's moving target point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/display/instance.h"
#include "quon/element/tx.h"
#include "quon/motion/inline_track.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/types.h"

namespace quon::runtime::motion {

using FRect = std::array<float, 4>;  // x, y, width, height, points

// A handler's request: the text of `from` flies to `to`; and one to measure the text of `key`
// before the tree changes, for `target`.
using FlightRequest = el::tx::TextFlightRequest;
using LaunchRequest = el::tx::LaunchRequest;
// What a launch request leaves for the apply step: its target and the old text origin.
struct FlightLaunch {
  std::string target;
  std::array<float, 2> origin{};
};

struct TextFlight {
  // Starts at rest at the departing rectangle, its progress spring (0.32 s, no bounce) released
  // at t0 toward 1.
  static TextFlight make(std::string departs, std::string lands, const FRect& from, const FRect& to,
                         std::vector<display::Instance> instances, float scale, double t0);

  bool departs_from(std::string_view key_path, const std::optional<std::string>& flight) const;
  bool lands_on(std::string_view key_path, const std::optional<std::string>& flight) const;
  // The progress in [0, 1]: a 0.15 s ramp under reduced motion.
  float progress(bool reduced, double t) const;
  // (fade-out of the departing text, fade-in of the landed text) toward the landing rectangle.
  std::pair<float, float> alphas_for(const FRect& landing, bool reduced, double t) const;
  // Moves the current rectangle toward the landing one; true once landed.
  bool measure(const FRect& landing, bool reduced, double t);
  // The motion time at which the progress spring has settled.
  double end() const;

  std::string departs, lands;
  std::vector<display::Instance> instances;  // device pixels at `scale`
  quon::motion::InlineTrack track;
  FRect from{}, to{}, measured{}, current{}, drawn_target{};
  FRect source_clip{};  // the visible part of the departing text, x y w h
  FRect flight_clip{};
  double start = 0;
  float scale = 1;
  std::array<float, 2> alphas{1, 0};
};

namespace flights {

// One launched node: the point it left from and the samples of its moving target.
struct Launched {
  NodeId node = 0;
  std::array<float, 2> offset{};  // the offset its travel started with, until the frame takes it
  std::array<float, 2> anchor{};
  double sample_time = 0;
  uintptr_t sample_ref = 0;
  std::array<float, 2> velocity{};
  std::array<float, 2> carry{};
  std::array<float, 2> carry_span{};
  bool has_sample = false;
  std::array<float, 2> sample{};
};

struct Launches {
  std::vector<Launched> entries;  // at most one per node, in launch order

  bool flying(NodeId node) const;
  // Keeps, in order, the entries whose node is among the flying ones.
  void keep(std::span<const std::pair<NodeId, std::string>> flying_nodes);
  // Takes a sample of the target point X in reference frame `ref` at `now`; the node's offset
  // from X.
  std::array<float, 2> offset_fix(const quon::motion::Scene& scene, NodeId node,
                                  std::array<float, 2> x, uintptr_t ref, double now);
  // The offset and how fast the node leads its target.
  std::pair<std::array<float, 2>, std::array<float, 2>> lead(const quon::motion::Scene& scene,
                                                             NodeId node) const;
  std::array<float, 2> carried(const quon::motion::Scene& scene, NodeId node) const;
  // Re-anchors the entry at its last sample; the offset it had before, with the offset its
  // travel started with, which is handed on once.
  std::array<float, 2> restart(const quon::motion::Scene& scene, NodeId node);

  Launched* find(NodeId node);
  const Launched* find(NodeId node) const;
};

// The offset of the drawn point from the target and the drawn point's velocity.
std::pair<std::array<float, 2>, std::array<float, 2>> travel_offset(
    const Launched& entry, const quon::motion::Scene& scene);

}  // namespace flights

}  // namespace quon::runtime::motion
