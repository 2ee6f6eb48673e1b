#include "base/url_host.h"

#include "base/unicode.h"

namespace base {

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

std::string_view url_authority(std::string_view url) {
  std::string_view rest = url;
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    rest = url.substr(scheme + 3);
  }
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::optional<std::string> url_host(std::string_view url) {
  if (has_control_character(url)) return std::nullopt;
  std::string_view authority = url_authority(url);
  if (authority.find('\\') != std::string_view::npos) return std::nullopt;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  return ascii_lower(authority.substr(0, authority.find(':')));
}

bool host_matches(std::string_view host, std::string_view allowed) {
  if (host == allowed) return true;
  return host.size() > allowed.size() && host.ends_with(allowed) &&
         host[host.size() - allowed.size() - 1] == '.';
}

}  // namespace base
