// The link check: which web addresses the backend hands to the browser.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane::live::url {

// The product's web site and the domain of the cloud service (its base address is a subdomain).
inline constexpr std::string_view kProductWebDomain = "vorlane.com";
inline constexpr std::string_view kServiceDomain = "vorlane.app";

// The lower-cased host, or none: no "://", an empty host, or a "\" in the authority.
std::optional<std::string> url_host(std::string_view url);

bool external_url_allowed(std::string_view url);

// The trimmed address, or the Portuguese refusal.
std::expected<std::string, std::string> validate_external_url(std::string_view text);

// Validates, then starts "open" with the address.
std::expected<void, std::string> open_external_url(std::string_view text);

}  // namespace vorlane::live::url
