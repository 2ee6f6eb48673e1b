// The recorders' virtual clock.
#include "quon/recorder/clock.h"

namespace quon::recorder {

double& virtual_clock() {
  thread_local double seconds = 0;
  return seconds;
}

void headless_reset() {
  virtual_clock() = 0;
}

void headless_frame(double now) {
  virtual_clock() = now;
}

}  // namespace quon::recorder
