// The rule table, findings, and the driver that runs the rules over a recording.
#include "quon/motion_gate/check/check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "quon/motion_gate/check/commits.h"
#include "quon/motion_gate/check/intent.h"
#include "quon/motion_gate/check/kicks.h"
#include "quon/motion_gate/check/loops.h"
#include "quon/motion_gate/check/painted.h"
#include "quon/motion_gate/check/regions.h"
#include "quon/motion_gate/check/rules.h"

namespace quon::motion_gate::check {

const std::array<Rule, 27> RULES = {{
    {"pop-in", 0.5f,
     "mounts at or above this opacity, at full size, with no fade, growth or scale (and no "
     "ancestor transitioning)"},
    {"pop-out", 0.5f, "unmounts at or above this opacity: it vanished instead of leaving"},
    {"cut-exit", 0.05f, "unmounts above this opacity, below pop-out's: a fade cut short"},
    {"jump", 2.0f,
     "an edge moves at least this many pt in one frame between still frames, where it shows (its "
     "visible part, or what it holds that shows, moves with it, or it brings what it holds into "
     "view with no input)"},
    {"offset-jump", 2.0f,
     "a jump of a scroll's content: every row in it moved by the same delta in one frame"},
    {"appear-then-jump", 2.0f, "mounts, then moves at least this many pt on its next frame"},
    {"jerk", 10.0f,
     "a moving edge's per-frame step changes by more than this many pt from one frame to the "
     "next"},
    {"stop-start", 3.0f,
     "a travelling edge rests (under 0.5 s) and sets off again the same way this many times in "
     "2 s, with no input but data arriving: it moves in kicks, not one glide"},
    {"reversal", 1.0f,
     "a travelling edge heads this many pt the wrong way and turns back, with no input "
     "mid-flight (one monotonic path)"},
    {"overshoot", 1.0f, "passes where it comes to rest by this many pt (bounce 0)"},
    {"jiggle", 1.0f,
     "an edge reverses twice or more within one motion, over at least this many pt"},
    {"text-swap", 0.5f,
     "a text element's words change in one frame at or above this opacity, with no roll or "
     "crossfade (streaming text excepted)"},
    {"fade-snap", 0.5f,
     "a mounted element's opacity steps by at least this in one frame: it blinks on or off "
     "instead of fading"},
    {"flicker", 0.3f,
     "opacity dips by at least this much and comes back within 0.3 s, or an element vanishes "
     "and comes back at its place"},
    {"faint", 0.25f,
     "geometry checks skip frames fainter than this opacity: a row fading out can't be seen to "
     "lurch"},
    {"load-motion", 1.0f,
     "a row that loaded with the view moves or fades by more than this after its first frame (no "
     "animation on load)"},
    {"never-settles", 0.05f,
     "still changing by more than this in the last half second of the run, long after the last "
     "input (loops excepted)"},
    {"loop-jump", 0.03f,
     "a loop's phase steps this many periods off its usual step in one frame: it restarted or "
     "skipped (a remount, or a new loop where one was running)"},
    {"wakes-after-end", 1.0f,
     "still asking for frames this many seconds after the cell's motion ended (a run that "
     "finished)"},
    {"lands-unseen", 40.0f,
     "travels at least this many pt in plain view, then its clip cuts it from view in one frame "
     "where it rests: it flew somewhere you can't see"},
    {"remount", 2.0f,
     "words start leaving while the same words mount elsewhere within this many frames: one "
     "thing fades out at its old place as its copy fades in (its row lost its key)"},
    {"unpinned", 2.0f,
     "a scroll pinned to its end has its content's bottom this many pt below the viewport with "
     "no input since: it stopped following"},
    {"scroll-commit", 0.25f,
     "the app ran its view (its `poll`, a handler or a layout read) on 6 or more of a scroll's "
     "frames and at least this share of them: a scroll needs no commit, so each one is a frame's "
     "whole view rebuilt mid-gesture"},
    {"snap", 1.0f,
     "a painted property steps by at least this in one frame between frames that hold still, "
     "with no input, `Tx::instant` commit or mark asking for it: a colour by OKLab ΔE 0.08 "
     "(weighted by the area that shows and its opacity), a corner by 3 pt, a blur by 2 pt, a "
     "border by 1 pt, a new image, or two surfaces trading places (z-order). `(pixels)`: a "
     "region of the composited window, where no element changed"},
    {"flash", 0.5f,
     "a painted property (or a region of the window) steps out by at least this and comes at "
     "least halfway back within 0.4 s, or drifts out and snaps back: a surface that drops out "
     "for a frame, or blinks before what replaces it fades in"},
    {"changes-twice", 0.25f,
     "a painted property (or region) changes, rests from 2 frames to this many seconds, then "
     "carries on the same way with no input between: one change landed as two"},
    {"twice", 0.0f,
     "two siblings share one key (Quon's `#dup`), so one thing shows twice, as an optimistic "
     "copy beside the server's"},
}};

float threshold(std::string_view name) {
  for (const Rule& r : RULES)
    if (r.name == name) return r.threshold;
  return std::numeric_limits<float>::infinity();
}

std::string Finding::text() const {
  return fmt::format("{:<16} {:<44} @{:<4} {}", rule, element, frame, message);
}

std::string short_key(std::string_view key) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t bar = key.find('/', start);
    parts.push_back(key.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  std::vector<size_t> keyed;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!parts[i].starts_with('#')) keyed.push_back(i);
  const size_t from = keyed.size() >= 2 ? keyed[keyed.size() - 2] : keyed.empty() ? 0 : keyed[0];
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '/';
    out += parts[i];
  }
  return out;
}

float visible_area(const Snap& s, float width, float height) {
  const Rect c = clamped_visible(s, width, height);
  return c[2] * c[3];
}

bool shows(const Snap& s, float width, float height) {
  return s.opacity > 0.02f && visible_area(s, width, height) >= 1.0f;
}

bool faint(const Snap& s) {
  return s.opacity < threshold("faint");
}

namespace {

bool ancestor_filtered(std::string_view rule) {
  static constexpr std::array<std::string_view, 9> kRules = {
      "jerk",     "snap",      "flash",     "jiggle",       "flicker",
      "reversal", "overshoot", "fade-snap", "changes-twice"};
  return std::find(kRules.begin(), kRules.end(), rule) != kRules.end();
}

}  // namespace

void ancestor_filter(const Recording& rec, std::vector<Candidate>& candidates,
                     std::vector<Finding>& out) {
  std::set<std::tuple<std::string_view, size_t, uint64_t>> all;
  for (const auto& [t, f] : candidates)
    all.emplace(f.rule, t, f.frame);
  for (auto& [t, f] : candidates) {
    bool dropped = false;
    if (ancestor_filtered(f.rule) && t < rec.tracks.size()) {
      std::optional<uint64_t> up = rec.tracks[t].parent;
      for (size_t steps = 0; up && !dropped && steps <= rec.tracks.size(); ++steps) {
        for (int64_t d = -2; d <= 2 && !dropped; ++d) {
          if (d < 0 && f.frame < uint64_t(-d)) continue;
          dropped = all.contains({f.rule, size_t(*up), f.frame + d});
        }
        up = *up < rec.tracks.size() ? rec.tracks[*up].parent : std::nullopt;
      }
    }
    if (!dropped) out.push_back(std::move(f));
  }
}

void unsettled_filter(const Recording& rec, std::vector<Finding>& findings) {
  static constexpr std::array<std::string_view, 6> kRules = {
      "jump", "pop-in", "pop-out", "fade-snap", "offset-jump", "appear-then-jump"};
  std::erase_if(findings, [&](const Finding& f) {
    if (std::find(kRules.begin(), kRules.end(), f.rule) == kRules.end()) return false;
    return std::any_of(rec.loads.begin(), rec.loads.end(),
                       [&](uint64_t v) { return v <= f.frame && f.frame - v <= 2; });
  });
}

std::vector<Finding> check(const Recording& rec) {
  std::vector<Finding> findings;
  const Working w = working(rec);
  PopOuts popped;
  exit_pass(rec, w, popped, findings);
  mount_pass(rec, w, popped, findings);
  std::vector<Candidate> candidates = painted::painted(rec, w.loop_set);
  for (size_t t = 0; t < rec.tracks.size(); ++t) {
    if (rec.tracks[t].samples.size() < 3 || w.loop_set.contains(t)) continue;
    for (size_t axis = 0; axis < 4; ++axis) {
      step_scan(rec, w, t, axis, candidates);
      motion_scan(rec, w, t, axis, candidates);
    }
    opacity_scan(rec, w, t, candidates);
  }
  ancestor_filter(rec, candidates, findings);
  load_motion(rec, w, findings);
  never_settles(rec, w, findings);
  loops::loop_jump(rec, findings);
  commits::scroll_commit(rec, findings);
  kicks::kicks(rec, w.loop_set, findings);
  remount(rec, findings);
  unpinned(rec, findings);
  twice(rec, findings);
  lands_unseen(rec, findings);
  wakes_after_end(rec, findings);
  unsettled_filter(rec, findings);
  excused(rec, findings);
  std::vector<Finding> pixels = regions::regions(rec, w.loop_set, findings);
  findings.insert(findings.end(), std::make_move_iterator(pixels.begin()),
                  std::make_move_iterator(pixels.end()));
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.frame != b.frame) return a.frame < b.frame;
    return a.rule < b.rule;
  });
  return findings;
}

}  // namespace quon::motion_gate::check
