// The motion gate's verdict over a recording: its findings, sorted by frame and rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quon/motion_gate/recording.h"

namespace quon::motion_gate::check {

struct Finding {
  uint64_t frame = 0;
  std::string rule;
  std::string text;  // the display text, one line
};

// A recording that kept no frames has no findings.
std::vector<Finding> check(const Recording& recording);

}  // namespace quon::motion_gate::check
