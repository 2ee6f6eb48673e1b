// One blocking style request per call, through a process-wide client built on first use.
#include "core/transform.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/unicode.h"

namespace vorlane::transform {
namespace {

constexpr std::string_view kLog = "[transform] ";
constexpr size_t kSnippetChars = 300;

const http::ClientOptions kDefaultClientOptions{std::chrono::seconds(8), std::chrono::seconds(40),
                                                std::chrono::seconds(90), 2};

// A client that cannot be built fails the request like a network error, so the dictation
// pastes the unchanged text instead of the application stopping.
http::LazyClient& style_client() {
  static http::LazyClient client(kDefaultClientOptions, "Failed to build transform HTTP client");
  return client;
}

// The error body as text, cut to 300 characters.
std::string snippet(std::string_view body) {
  std::string text = base::utf8_lossy(body);
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kSnippetChars) return fmt::format("{}...<truncated>", text.substr(0, i));
    ++chars;
  }
  return text;
}

std::string request_body(std::string_view text, std::string_view prompt_mode,
                         const std::vector<std::string>& terms,
                         const std::optional<telemetry::TransformPayload>& payload) {
  nlohmann::json body = nlohmann::json::object();  // members sorted by name
  body["text"] = std::string(text);
  body["promptMode"] = std::string(prompt_mode);
  if (!terms.empty()) body["dictionaryTerms"] = terms;
  if (payload) {
    body["telemetry"] = {{"appVersion", payload->app_version},
                         {"durationMs", payload->duration_ms},
                         {"ok", payload->ok},
                         {"os", payload->os},
                         {"words", payload->words}};
  }
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string TransformError::user_message() const {
  if (kind_ == NotConnected) return "Conta não conectada para estilos com IA.";
  return fmt::format("Ajuste com IA falhou: {}", message_);
}

std::expected<std::string, TransformError> transform_text(
    std::string_view text, std::string_view base_address, std::string_view prompt_mode,
    const std::vector<std::string>& dictionary_terms, std::string_view token,
    const std::optional<telemetry::TransformPayload>& telemetry) {
  if (base::trim(base_address).empty()) {
    return std::unexpected(TransformError::failed("Nenhum endpoint de API configurado."));
  }
  const std::string_view bearer = base::trim(token);
  if (bearer.empty()) return std::unexpected(TransformError::not_connected("API token missing"));

  std::string_view address = base_address;
  while (!address.empty() && address.back() == '/')
    address.remove_suffix(1);
  const std::string url = fmt::format("{}/transform", address);
  base::log(kLog, "attempt: endpoint={} prompt_mode={} chars={} has_token=true", url, prompt_mode,
            base::scalar_count(text));

  const std::string body = request_body(text, prompt_mode, dictionary_terms, telemetry);
  auto client = style_client().get();
  if (!client) {
    base::log(kLog, "network error={}", client.error());
    return std::unexpected(TransformError::failed(fmt::format("rede: {}", client.error())));
  }
  const http::Headers headers = {{"content-type", "application/json"},
                                 {"authorization", fmt::format("Bearer {}", bearer)},
                                 {"accept", "application/json"}};
  auto answer = (*client)->post(url, headers, body);
  if (!answer) {
    const std::string& why = answer.error().description;
    if (answer.error().stage == http::Failure::ReadBody) {
      base::log(kLog, "read_body error={}", why);
      return std::unexpected(TransformError::failed(fmt::format("resposta: {}", why)));
    }
    base::log(kLog, "network error={}", why);
    return std::unexpected(TransformError::failed(fmt::format("rede: {}", why)));
  }

  if (answer->status < 200 || answer->status > 299) {
    std::string cut = snippet(answer->body);
    base::log(kLog, "failed: status={} body={}", answer->status, cut);
    if (answer->status == 401)
      return std::unexpected(TransformError::not_connected(std::move(cut)));
    return std::unexpected(TransformError::failed(fmt::format("HTTP {}: {}", answer->status, cut)));
  }

  std::string rewritten;
  try {
    auto parsed = nlohmann::json::parse(answer->body);
    if (!parsed.is_object()) throw std::runtime_error("expected a JSON object");
    auto it = parsed.find("text");
    if (it == parsed.end()) throw std::runtime_error("missing field `text`");
    if (!it->is_string()) throw std::runtime_error("field `text` is not a string");
    rewritten = it->get<std::string>();
  } catch (const std::exception& e) {
    base::log(kLog, "invalid_json error={}", e.what());
    return std::unexpected(TransformError::failed(fmt::format("JSON inválido: {}", e.what())));
  }
  std::string_view trimmed = base::trim(rewritten);
  if (trimmed.empty()) {
    base::log_line(kLog, "empty text");
    return std::unexpected(TransformError::failed("resposta vazia do servidor"));
  }
  base::log(kLog, "ok: chars={}", base::scalar_count(trimmed));
  return std::string(trimmed);
}

http::ClientOptions default_client_options() {
  return kDefaultClientOptions;
}

void set_client_options_for_testing(std::optional<http::ClientOptions> options) {
  style_client().set_options_for_testing(options);
}

}  // namespace vorlane::transform
