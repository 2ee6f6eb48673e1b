// The host of an address as a host allowlist must see it, so that the check and the HTTP
// client agree on where a request goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// True when the text holds a control character: U+0000 to U+001F, DEL, or U+0080 to U+009F
// in UTF-8. C strings end at a NUL, so a check of the whole text and a program handed the text
// would disagree on where it ends.
bool has_control_character(std::string_view text);

// The authority: the text after the first "://" (the whole text when there is none), up to
// the first "/", "?" or "#". Cutting only at "/" would let "https://evil.example?@good.host"
// look like good.host while the request goes to evil.example.
std::string_view url_authority(std::string_view url);

// The host: the authority's part after its last "@", up to the first ":", ASCII lower-cased.
// None when the authority holds a "\" (clients disagree on whether it ends the authority) and
// when the address holds a control character anywhere.
std::optional<std::string> url_host(std::string_view url);

// True when `host` equals `allowed` or ends with "." followed by it (a subdomain).
bool host_matches(std::string_view host, std::string_view allowed);

}  // namespace base
