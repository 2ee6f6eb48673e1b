// The recorders' virtual clock: headless and recorded runs step it with the runtime's frames.
#pragma once

namespace quon::recorder {

// Seconds of the calling thread's recorder clock.
double& virtual_clock();

// Resets the recorders' virtual clock to 0.
void headless_reset();

// Advances every registered recorder by one headless frame ending at `now` seconds. No
// recorder registers yet, so only the clock moves.
void headless_frame(double now);

}  // namespace quon::recorder
