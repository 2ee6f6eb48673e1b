// The motion gate's verdict over a recording: the rule table, findings and their text, the key
// shortener, the shared visibility tests, and the driver that runs the rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/motion_gate/recording.h"

namespace quon::motion_gate::check {

struct Rule {
  std::string_view name;
  float threshold = 0;
  std::string_view description;
};

extern const std::array<Rule, 27> RULES;

// The threshold of the first row named exactly `name`; +∞ for a name the table lacks.
float threshold(std::string_view name);

struct Finding {
  std::string element;  // the short key, or "frame"
  std::string message;
  std::string_view rule;  // a row of RULES
  uint64_t frame = 0;

  // "{rule:<16} {element:<44} @{frame:<4} {message}".
  std::string text() const;
};

// A finding about one track, before the driver filters it by the track's ancestry.
using Candidate = std::pair<size_t, Finding>;

// The key from its next-to-last keyed component ("#n" components are unkeyed).
std::string short_key(std::string_view key);

// The sample's visible rectangle within the viewport, pt².
float visible_area(const Snap& s, float width, float height);
// Opacity above 0.02 and at least 1 pt² in view.
bool shows(const Snap& s, float width, float height);
// Opacity below the "faint" threshold.
bool faint(const Snap& s);

// Appends the candidates' findings in order, but for a candidate of a rule that moves with its
// parent ("jerk", "snap", "flash", "jiggle", "flicker", "reversal", "overshoot", "fade-snap",
// "changes-twice") when an ancestor track has one of the same rule within two frames.
void ancestor_filter(const Recording& recording, std::vector<Candidate>& candidates,
                     std::vector<Finding>& out);
// Removes the findings of "jump", "pop-in", "pop-out", "fade-snap", "offset-jump" and
// "appear-then-jump" up to two frames after a frame of `loads`.
void unsettled_filter(const Recording& recording, std::vector<Finding>& findings);

// The findings, sorted stably by frame and rule name.
std::vector<Finding> check(const Recording& recording);

}  // namespace quon::motion_gate::check
