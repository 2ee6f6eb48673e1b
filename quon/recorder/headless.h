// Recorders on a headless run's virtual clock: each thread's registry of live recorders, the
// per-frame step that advances them (metering the simulated microphone, and its scheduled
// loss), and the reset before a run's clock starts.
#pragma once

#include <memory>

#include "quon/recorder/shared.h"

namespace quon::recorder {

// Adds the recorder to the calling thread's registry (held weakly).
void register_headless(const std::shared_ptr<Shared>& recorder);

// Advances every recorder registered on this thread to the thread's virtual time; the runtime
// calls it in each headless frame, after the video module has set the clock.
void headless_frame();

// Re-anchors every registered recorder that is recording, so that its elapsed time carries on
// when the virtual clock restarts at 0; the runtime calls it when it is created.
void headless_reset();

// One recorder's frame step (under its lock, which it releases before publishing).
void step(Shared& recorder);

}  // namespace quon::recorder
