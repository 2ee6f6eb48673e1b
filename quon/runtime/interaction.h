// The runtime's side of interaction tracking: the turn's calls into the window's tracker,
// naming an action's target for it, and reporting the subtrees a finished interaction rebuilt.
// Nothing here runs while the tooling's gate is off.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quon/instrument/tracker.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::interaction {

namespace ti = instrument;

// Action kinds as the tracker ranks them: an interaction is labelled with the highest it saw.
inline constexpr uint8_t kMotion = 1;    // pointer motion and hover
inline constexpr uint8_t kGesture = 2;   // drags, wheel and gestures
inline constexpr uint8_t kDiscrete = 3;  // presses, keys, pastes, drops

// The names of one tracked action: the route and control of its target key path (none: the
// window), with the watchdog hurried when the signature was slow before.
ti::RouteInfo name_action(const Core& rt, ti::Tracker& tracker,
                          std::optional<std::string_view> target, std::string_view action,
                          uint8_t kind);

// The frame turn's start: the tracker is made on first use; a finished interaction it hands
// back is reported.
void frame_begins(Core& rt);
// After the settle step: a slow sampled frame's record is sent.
void built(Core& rt);
// A commit of the turn with its cause bits.
void committed(Core& rt, uint16_t why);

// The three largest rebuilt subtrees, the node count and the reused node count of the commits
// since the last report, written into the record.
void rebuilt_summary(const Core& rt, ti::names::Names& names, ti::InteractionRecord& record);
// Reports a finished interaction: when it is to be reported, its rebuild summary is added and
// it is sent; the reused spans are emptied and the tracker rolled in every case.
void rebuilt_subtrees(Core& rt, ti::Finished finished);

}  // namespace quon::runtime::interaction
