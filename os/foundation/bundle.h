// NSBundle's main bundle as the framework reads it: its identifier, when the running program
// has a bundle with one. The simulated desktop starts programs without a bundle unless a test
// gives it one.
#pragma once

#include <optional>
#include <string>

namespace os::foundation {

// [[NSBundle mainBundle] bundleIdentifier]; none without a bundle or identifier.
std::optional<std::string> main_bundle_identifier();

namespace sim {
// The identifier the main bundle reports from now on (none: no bundle).
void set_main_bundle_identifier(std::optional<std::string> identifier);
}  // namespace sim

}  // namespace os::foundation
