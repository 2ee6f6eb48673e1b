#include "apps/desktop/backend/live/url.h"

#include <fmt/core.h>

#include "base/process.h"
#include "base/unicode.h"
#include "base/url_host.h"

namespace vorlane::live::url {
namespace {

bool is_local_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1";
}

}  // namespace

// The same authority rule as the settings endpoint check, so that the allowlist and the
// browser agree on the host ("https://evil.example?@vorlane.com" goes to evil.example).
std::optional<std::string> url_host(std::string_view url) {
  if (url.find("://") == std::string_view::npos) return std::nullopt;
  auto host = base::url_host(url);
  if (!host || host->empty()) return std::nullopt;
  return host;
}

bool external_url_allowed(std::string_view url) {
  auto host = url_host(url);
  if (!host) return false;
  if (is_local_host(*host)) return url.starts_with("http://") || url.starts_with("https://");
  return base::host_matches(*host, kProductWebDomain) || base::host_matches(*host, kServiceDomain);
}

std::expected<std::string, std::string> validate_external_url(std::string_view text) {
  std::string_view t = base::trim(text);
  if (t.empty()) return std::unexpected(std::string("URL vazia."));
  // Line breaks, and any other control character: "open" would see the text only up to a NUL.
  if (base::has_control_character(t)) return std::unexpected(std::string("URL inválida."));
  if (!t.starts_with("https://")) {
    auto host = url_host(t);
    if (!t.starts_with("http://") || !host || !is_local_host(*host)) {
      return std::unexpected(std::string("Apenas URLs https (ou localhost) são permitidas."));
    }
  }
  if (!external_url_allowed(t)) return std::unexpected(std::string("URL não permitida."));
  return std::string(t);
}

std::expected<void, std::string> open_external_url(std::string_view text) {
  auto url = validate_external_url(text);
  if (!url) return std::unexpected(url.error());
  if (auto started = base::start_detached("open", *url); !started) {
    return std::unexpected(fmt::format("Falha ao abrir o navegador: {}", started.error()));
  }
  return {};
}

}  // namespace vorlane::live::url
