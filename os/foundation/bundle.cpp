// The main bundle's identifier, kept by the simulated desktop.
#include "os/foundation/bundle.h"

#include "base/guarded.h"

namespace os::foundation {

namespace {

base::Guarded<std::optional<std::string>>& bundle_identifier() {
  static base::Guarded<std::optional<std::string>> identifier;
  return identifier;
}

}  // namespace

std::optional<std::string> main_bundle_identifier() {
  return bundle_identifier().with([](const auto& id) { return id; });
}

namespace sim {
void set_main_bundle_identifier(std::optional<std::string> identifier) {
  bundle_identifier().with([&](auto& id) { id = std::move(identifier); });
}
}  // namespace sim

}  // namespace os::foundation
