// Opening a link through the workspace.
#include "quon/runtime/host/open_url.h"

#include <fmt/core.h>

#include "os/appkit/workspace.h"
#include "os/foundation/url.h"

namespace quon::runtime::host::open_url {

std::string OpenUrlError::message() const {
  if (kind == Kind::Invalid) return "not a valid link";
  return fmt::format("couldn't open the link: {}", reason);
}

std::string percent_encode_high(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80)
      out.push_back(char(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::expected<void, OpenUrlError> open(std::string_view text) {
  const auto url = os::foundation::url_with_string(percent_encode_high(text));
  if (!url) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Invalid, {}});
  os::appkit::Workspace* workspace = os::appkit::Workspace::shared();
  if (!workspace)
    return std::unexpected(OpenUrlError{OpenUrlError::Kind::Failed, "NSWorkspace unavailable"});
  if (!workspace->open_url(*url))
    return std::unexpected(OpenUrlError{OpenUrlError::Kind::Failed, "no app opened it"});
  return {};
}

}  // namespace quon::runtime::host::open_url
