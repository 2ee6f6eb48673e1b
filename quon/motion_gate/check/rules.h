// The element rules' working data and passes: exits and mounts, edge steps, motion shapes,
// opacity and words, loads and settling, identity and the viewport. The driver runs them in its
// order; each appends to the list it is given.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check {

// Built once per check and shared by the passes.
struct Working {
  std::vector<uint64_t> input_frames;  // of every input, in list order
  std::set<size_t> containers;         // tracks that are some track's parent
  std::set<size_t> loop_set;
  std::map<uint64_t, std::vector<size_t>> mounts;  // appear frames after the settle frame
  std::map<uint64_t, std::vector<size_t>> exits;   // vanish frames after the settle frame

  bool input_between(uint64_t from, uint64_t to) const;
};

Working working(const Recording& recording);

// Frames where the track shows up in the recording, and where it is gone from it.
std::vector<uint64_t> appear_frames(const Track& track);
std::vector<uint64_t> vanish_frames(const Track& track, uint64_t frame_count);

// The track's parent, its parent, and so on (a cycle ends the walk).
std::vector<size_t> ancestors(const Recording& recording, size_t track);
// The snap of the track at exactly the frame.
const Snap* snap_at(const Track& track, uint64_t frame);

// The entries of the list with no ancestor in the list, in order.
std::vector<size_t> outermost(const Recording& recording, const std::vector<size_t>& list);
// The track's snaps at frames from to to (inclusive), in frame order.
std::vector<Snap> snaps_between(const Track& track, uint64_t from, uint64_t to);
// Some ancestor fades, scales, leaves or grows between frames from − 1 and to.
bool ancestor_moving(const Recording& recording, size_t track, uint64_t from, uint64_t to);

// The elements that popped out at a frame, with their last snap.
using PopOuts = std::map<uint64_t, std::vector<std::pair<size_t, Snap>>>;

// "flicker" (vanished and came back), "pop-out" and "cut-exit".
void exit_pass(const Recording& recording, const Working& w, PopOuts& popped,
               std::vector<Finding>& out);
// "pop-in" and "appear-then-jump", naming the pop-out it replaced.
void mount_pass(const Recording& recording, const Working& w, const PopOuts& popped,
                std::vector<Finding>& out);

// The visible rectangle clamped to the viewport: origin within it, extents of what shows.
Rect clamped_visible(const Snap& s, float width, float height);

// Per sample, the step of component `axis` from the sample before when that is the frame before.
std::vector<std::optional<float>> steps(const Track& track, size_t axis);
float visible_step(const Recording& recording, const Track& track, size_t i, size_t axis);
bool moved_with_parent(const Recording& recording, const Track& track, size_t axis, uint64_t frame,
                       float d);
// How many descendants move by d with step i and show it.
uint64_t carried(const Recording& recording, const Working& w, size_t track, size_t i, size_t axis,
                 float d, bool into_view);

// "jump", "offset-jump", "appear-then-jump" and "jerk" on one axis of one track.
void step_scan(const Recording& recording, const Working& w, size_t track, size_t axis,
               std::vector<Candidate>& out);

// The position in content coordinates: scrolling moves nothing.
float content_position(const Snap& s, size_t axis);
std::vector<std::optional<float>> content_steps(const Track& track, size_t axis);

// "overshoot", "jiggle" and "reversal" on one axis of one track.
void motion_scan(const Recording& recording, const Working& w, size_t track, size_t axis,
                 std::vector<Candidate>& out);

// Every ASCII digit run becomes one "#".
std::string mask_digits(std::string_view text);

// The opacity dips ("flicker"), then "text-swap", then "fade-snap" of one track.
void opacity_scan(const Recording& recording, const Working& w, size_t track,
                  std::vector<Candidate>& out);

void load_motion(const Recording& recording, const Working& w, std::vector<Finding>& out);
void never_settles(const Recording& recording, const Working& w, std::vector<Finding>& out);
void wakes_after_end(const Recording& recording, std::vector<Finding>& out);

void remount(const Recording& recording, std::vector<Finding>& out);
void unpinned(const Recording& recording, std::vector<Finding>& out);
void twice(const Recording& recording, std::vector<Finding>& out);
void lands_unseen(const Recording& recording, std::vector<Finding>& out);

}  // namespace quon::motion_gate::check
