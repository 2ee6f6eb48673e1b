// The settle step's own record: text flights and launches, loops, notices, sticky
// requests and the step's switches.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/element/memo.h"
#include "quon/motion/looping.h"
#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/motion/text_flight.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/types.h"

namespace quon::media {
class ImageAtlas;
}  // namespace quon::media

namespace quon::runtime::settle {

struct SettleState {
  motion::flights::Launches launches;
  std::vector<motion::TextFlight> text_flights;
  std::vector<std::pair<NodeId, std::string>> flying;
  NodeMap<quon::motion::LoopTrack> loops;
  // The scroll viewports that keep an anchor: looked for once per table, and after a commit
  // outside its clean spans only.
  mutable KeptNodes anchor_viewports;
  // The fold of the scroll step's inputs after a step in a still frame that changed nothing.
  std::optional<uint64_t> scroll_rest;
  uint64_t scroll_rests = 0;             // frames that skipped the scroll step
  std::vector<quon::memo::Prune> remap;  // old index to new, from the last compaction
  motion::loop_clock::Clock loop_clock;
  uint16_t anim_sources = 0;
  NodeMap<std::pair<std::array<float, 4>, std::array<float, 4>>> layout_notices;
  std::vector<motion::FlightLaunch> flight_launches;
  std::vector<uint8_t> visibility;  // scratch of the unseen-exit cut
  std::vector<scroll::sticky::Keep> keeps;
  std::vector<scroll::sticky::Reveal> reveals;
  uint32_t settle_loop_paints = 0;  // paints the last settle loop ran
  bool cut_unseen_exits = false;
  bool rect_watchers = false;
  bool encode_srgb = false;
  bool scale_pending = false;
  // Places the images paint draws; its frame ends with the settle step. None: no images.
  std::shared_ptr<media::ImageAtlas> image_atlas;
};

}  // namespace quon::runtime::settle
