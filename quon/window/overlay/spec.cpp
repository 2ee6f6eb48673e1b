// The line an overlay prints when it cannot show.
#include "quon/window/overlay/spec.h"

#include "base/log.h"

namespace quon::window::overlay {

void print_failure(std::string_view key, std::string_view reason) {
  base::log("quon: ", "overlay {} can't show: {}", key, reason);
}

}  // namespace quon::window::overlay
