// Storage of the headless clocks.
#include "quon/runtime/media/headless_clock.h"

namespace quon::runtime::media {

double& headless_video_clock() {
  thread_local double seconds = 0;
  return seconds;
}

}  // namespace quon::runtime::media

namespace quon::runtime::tooling {

double& recorder_clock() {
  thread_local double seconds = 0;
  return seconds;
}

}  // namespace quon::runtime::tooling
