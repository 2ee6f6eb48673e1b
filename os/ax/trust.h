// Accessibility trust: whether this process may post events to other applications, with the
// system's optional prompt that offers to open the accessibility settings.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace os::ax {

inline constexpr std::string_view kTrustedCheckOptionPrompt = "AXTrustedCheckOptionPrompt";

using TrustOptions = std::map<std::string, bool, std::less<>>;

// True when the process is trusted. With kTrustedCheckOptionPrompt true and the process not
// trusted, the system shows its dialog (the answer is still false).
bool is_process_trusted_with_options(const TrustOptions& options);

}  // namespace os::ax
