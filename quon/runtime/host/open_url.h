// Handing a link to the system, which opens it in the default browser or the application
// registered for its scheme.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quon::runtime::host::open_url {

struct OpenUrlError {
  enum class Kind : uint8_t { Invalid, Failed };
  Kind kind = Kind::Invalid;
  std::string reason;  // a failure's
  // "not a valid link", "couldn't open the link: {reason}".
  std::string message() const;
};

// Bytes of 0x80 and above become "%XX" (upper-case hex); every other byte is kept.
std::string percent_encode_high(std::string_view text);

// The text, its high bytes encoded, must make a URL; then the workspace opens it.
std::expected<void, OpenUrlError> open(std::string_view text);

}  // namespace quon::runtime::host::open_url
