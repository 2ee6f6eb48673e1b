// The recording's counters; the evidence of a recording that keeps no frames is empty.
#include "quon/motion_gate/recording.h"

namespace quon::motion_gate {

void Sampler::input(Recording& recording, std::string_view) {
  ++recording.inputs;
}

void Sampler::frame(Recording& recording, runtime::Core&, bool) {
  ++recording.frames;
}

namespace gate {
void evidence(uint32_t, const Recording&, const std::string&) {}
}  // namespace gate

}  // namespace quon::motion_gate
