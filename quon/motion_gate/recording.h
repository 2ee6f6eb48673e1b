// A motion-gate recording of a headless run: the viewport and frame rate it was made at, the
// inputs it was told of and the frames it sampled, with the evidence files the gate writes from
// it. This form keeps nothing of the frames and writes no evidence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::motion_gate {

struct Recording {
  Recording(float width, float height, double fps) : width(width), height(height), fps(fps) {}

  float width = 0, height = 0;  // points
  double fps = 60;
  uint64_t frames = 0;  // frames sampled
  uint64_t inputs = 0;  // inputs noted
};

struct Sampler {
  // Notes an input (its source, "script" in headless runs) at the current frame.
  static void input(Recording& recording, std::string_view source);
  // Samples one frame of the runtime; `animating` says whether it drew something new.
  static void frame(Recording& recording, runtime::Core& rt, bool animating);
};

namespace gate {
// Writes the dump and the contact sheet MOTION_GATE_DUMP and MOTION_GATE_SHEET ask for, named
// after `name`.
void evidence(uint32_t flags, const Recording& recording, const std::string& name);
}  // namespace gate

}  // namespace quon::motion_gate
