// The main bundle's identifier, kept by the simulated desktop.
#include "os/foundation/bundle.h"

#include <mutex>

namespace os::foundation {

namespace {

struct BundleState {
  std::mutex mutex;
  std::optional<std::string> identifier;
};

BundleState& bundle_state() {
  static BundleState s;
  return s;
}

}  // namespace

std::optional<std::string> main_bundle_identifier() {
  BundleState& s = bundle_state();
  std::lock_guard lock(s.mutex);
  return s.identifier;
}

namespace sim {
void set_main_bundle_identifier(std::optional<std::string> identifier) {
  BundleState& s = bundle_state();
  std::lock_guard lock(s.mutex);
  s.identifier = std::move(identifier);
}
}  // namespace sim

}  // namespace os::foundation
