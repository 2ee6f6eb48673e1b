// Opening a link with the system's "open" program.
#include "quon/runtime/host/open_url.h"

#include <fmt/core.h>

#include "base/process.h"

namespace quon::runtime::open_url {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A scheme (a letter, then letters, digits, "+", "-" or "."), ":" and no space or control byte.
bool valid_link(std::string_view s) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(s[0])) return false;
  for (char c : s.substr(0, colon)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string OpenUrlError::message() const {
  switch (kind) {
    case Kind::Empty:
      return "empty link";
    case Kind::Invalid:
      return "not a valid link";
    case Kind::Scheme:
      return fmt::format("links with the {}: scheme can't be opened", detail);
    case Kind::Failed:
      break;
  }
  return fmt::format("couldn't open the link: {}", detail);
}

std::string percent_encode_high(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::expected<void, OpenUrlError> open(std::string_view address) {
  if (address.empty()) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Empty, {}});
  const std::string link = percent_encode_high(address);
  if (!valid_link(link)) return std::unexpected(OpenUrlError{OpenUrlError::Kind::Invalid, {}});
  if (auto started = base::start_detached("open", link); !started)
    return std::unexpected(OpenUrlError{OpenUrlError::Kind::Failed, started.error()});
  return {};
}

}  // namespace quon::runtime::open_url
