// The frames of a headless or desktop run from the timing options and the script, with the
// script's marks as time references ("--start mark:intro+0.5").
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "quon/tooling/args.h"
#include "quon/tooling/script.h"

namespace quon::tooling {

struct Timeline {
  double fps = 1;       // at least 1
  double dt = 1;        // 1 / fps
  uint64_t start = 0;   // the first frame written to outputs
  uint64_t frames = 0;  // frames written to outputs (0: none)
  uint64_t at = 0;      // the frame of the snapshot, the tree and the chrome report
  uint64_t end = 0;     // the last frame stepped

  // The error is the message the run ends with: an unknown or malformed mark, or a frame past
  // what a run can count.
  static std::expected<Timeline, std::string> of(const Args& args, std::span<const Ev> events);
};

namespace script {
// The time a mark reference names: a mark's exact name, else NAME+SECONDS or NAME-SECONDS split
// at the first sign after the first character that leaves a finite number (never before 0).
std::expected<double, std::string> mark_time(std::string_view text, std::span<const Ev> events);
}  // namespace script

}  // namespace quon::tooling
