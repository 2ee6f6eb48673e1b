// The checker over a recording.
#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check {

std::vector<Finding> check(const Recording&) {
  return {};
}

}  // namespace quon::motion_gate::check
