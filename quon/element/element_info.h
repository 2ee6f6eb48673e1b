// A read-only snapshot of one retained element as the user sees it: where it is, what it shows
// and whether it moves. The runtime fills one per node; tooling prints it as one JSON object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quon/element/color.h"
#include "quon/element/vocabulary.h"
#include "quon/motion/value.h"

namespace quon::element {

// An animated colour property of the node as the animation store holds it.
struct PropReading {
  bool tracked = false;    // the store has a track for it
  bool animating = false;  // the track is live this frame
  Color value;             // the presented value
  friend bool operator==(const PropReading&, const PropReading&) = default;
};

struct ElementInfo {
  enum Flag : uint8_t {
    kVisible,      // presented with non-zero opacity and inside its clip
    kClipped,      // its frame extends past its screen clip
    kEntering,     // presence phase
    kLeaving,      // presence phase
    kTravelling,   // a travel track moves it between places
    kAnimating,    // any of its tracks is live
    kHasText,      // a text part
    kHasHandlers,  // a handler part
    kHasFocus,     // a focus part
    kHasVisual,    // a visual part
    kFocused,      // holds keyboard focus
    kHovered,      // under the pointer
    kAnchored,     // placed against another element
    kFlagCount,
  };
  static constexpr std::array<std::string_view, kFlagCount> kFlagNames = {
      "visible",      "clipped",   "entering",   "leaving", "travelling", "animating", "has_text",
      "has_handlers", "has_focus", "has_visual", "focused", "hovered",    "anchored"};

  std::string key_path;
  std::optional<std::string> source_text;  // text elements only
  motion::Rect frame;                      // as presented this frame
  motion::Rect clip;                       // the screen-space clip; ±1e6 when none
  PropReading fill;                        // fill-colour property
  PropReading text_color;                  // text-colour property
  bool flight_lands = false;               // a text flight lands on it
  bool launches_flying = false;            // launches from it are in flight
  float launches_carried = 0;              // how far those launches have carried
  double node_time = 0;                    // the node's clock, seconds
  std::optional<float> loop_phase;         // its loop track's phase
  uint32_t anchor_depth = 0;               // steps up the anchor chain to the root
  float anchor_opacity = 1;                // product of opacities along the chain
  uint32_t intent = 0;                     // the intent bits of the runtime's live entries
  std::optional<std::array<uint32_t, 2>> selection;  // selected bytes of its text
  std::array<uint8_t, kFlagCount> flags{};

  bool flag(Flag f) const { return flags[f] != 0; }
  friend bool operator==(const ElementInfo&, const ElementInfo&) = default;
};

// One JSON object on one line; non-finite numbers print as null.
std::string to_json(const ElementInfo& info);

}  // namespace quon::element
