// Fixed addresses and names of the cloud service and the credential store.
#pragma once

#include <string_view>

namespace vorlane::service {

// The cloud service's base address (no path); its host is kDefaultServiceHost.
inline constexpr std::string_view kDefaultServiceBase = "https://cloud.vorlane.app";
inline constexpr std::string_view kDefaultServiceHost = "cloud.vorlane.app";

// The address earlier versions stored; loading replaces it by kDefaultServiceBase.
inline constexpr std::string_view kLegacyApiBase = "https://api.vorlane.app";
inline constexpr std::string_view kProductApiHost = "api.vorlane.app";

// Hosts a transcription endpoint may name, tried in this order.
inline constexpr std::string_view kAllowedEndpointHosts[] = {kProductApiHost, kDefaultServiceHost,
                                                             "localhost", "127.0.0.1"};

// The credential-store item holding the account token.
inline constexpr std::string_view kTokenService = "com.brinmoor.vorlane";
inline constexpr std::string_view kTokenAccount = "api_token";

}  // namespace vorlane::service
