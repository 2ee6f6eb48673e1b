// Handing a link to the system: the "open" program found on the search path opens it in the
// default browser or the application registered for its scheme.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quon::runtime::open_url {

struct OpenUrlError {
  enum class Kind { Empty, Invalid, Scheme, Failed };
  Kind kind = Kind::Invalid;
  std::string detail;  // the scheme, or the reason of a failure
  std::string message() const;
};

// Bytes of 0x80 and above become "%XX"; everything else is kept.
std::string percent_encode_high(std::string_view text);

// Non-ASCII bytes are percent-encoded first; a link needs a scheme and no spaces or control
// characters. "open" is started and not waited for.
std::expected<void, OpenUrlError> open(std::string_view address);

}  // namespace quon::runtime::open_url
