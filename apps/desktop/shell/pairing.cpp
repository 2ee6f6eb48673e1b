#include "apps/desktop/shell/pairing.h"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/http/client.h"
#include "base/url_host.h"

namespace vorlane::shell {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kNoCode = "Servidor não retornou código de pareamento.";
constexpr std::string_view kRefusedBase = "Apenas URLs https (ou localhost) são permitidas.";

json parse_or_null(std::string_view text) {
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

std::optional<std::string> string_member(const json& j, const char* name) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_member(const json& j, const char* name) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(name);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

AppEvent pairing_event(PairingEvent event) {
  return AppEvent{std::move(event)};
}

}  // namespace

std::shared_ptr<const HttpPairing> HttpPairing::from_environment() {
  const char* value = std::getenv("VORLANE_AUTH_API");
  return std::make_shared<HttpPairing>(value ? std::string(value) : std::string(kDefaultAuthBase));
}

HttpPairing::HttpPairing(std::string base, std::string ca_file)
    : base_(std::move(base)), ca_file_(std::move(ca_file)) {
  while (!base_.empty() && base_.back() == '/')
    base_.pop_back();
}

Result<std::string> HttpPairing::post(std::string_view path, const std::string& body) const {
  auto base = pairing::checked_base(base_);
  if (!base) return std::unexpected(base.error());
  base::http::Request request;
  request.method = base::http::Method::Post;
  request.url = *base + std::string(path);
  request.headers = {{"accept", "application/json"}, {"Content-Type", "application/json"}};
  request.body = body;
  request.ca_file = ca_file_;
  request.total_timeout = kPairingCallLimit;
  request.max_body = kPairingAnswerLimit;
  auto answer = base::http::perform_once(request);
  if (!answer) return std::unexpected(answer.error().description);
  if (answer->head.status >= 400) {
    if (auto error = string_member(parse_or_null(answer->body), "error")) {
      return std::unexpected(*error);
    }
    return std::unexpected(fmt::format("Falha ao iniciar conexão ({})", answer->head.status));
  }
  return std::move(answer->body);
}

Result<DeviceStart> HttpPairing::start() const {
  auto answer = post("/auth/device/start", R"({"deviceName":"Desktop"})");
  if (!answer) return std::unexpected(answer.error());
  return pairing::read_start(*answer);
}

Result<PollState> HttpPairing::poll(const std::string& device_code) const {
  auto answer = post("/auth/device/poll", json{{"deviceCode", device_code}}.dump());
  if (!answer) return std::unexpected(answer.error());
  return pairing::read_poll(*answer);
}

Result<DeviceStart> MockPairing::start() const {
  return DeviceStart{"mock", std::string(kProductSite) + "/link?code=MOCK", 0ns, 900s};
}

Result<PollState> MockPairing::poll(const std::string&) const {
  return PollState{PollState::Token{std::string(kDemoToken)}};
}

namespace pairing {

Result<std::string> checked_base(std::string_view base) {
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  if (base.starts_with("https://")) return std::string(base);
  if (base.starts_with("http://")) {
    auto host = base::url_host(base);
    if (host && (*host == "localhost" || *host == "127.0.0.1")) return std::string(base);
  }
  return std::unexpected(std::string(kRefusedBase));
}

std::chrono::nanoseconds seconds_or(const std::optional<double>& seconds,
                                    std::chrono::nanoseconds fallback) {
  if (!seconds || !(*seconds > 0)) return fallback;
  constexpr double kMaxSeconds =
      static_cast<double>(std::numeric_limits<std::chrono::nanoseconds::rep>::max()) / 1e9;
  if (*seconds >= kMaxSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(*seconds * 1e9));
}

Result<DeviceStart> read_start(std::string_view text) {
  json answer = parse_or_null(text);
  auto code = string_member(answer, "deviceCode");
  if (!code || code->empty()) return std::unexpected(std::string(kNoCode));
  DeviceStart start;
  start.device_code = std::move(*code);
  if (auto page = string_member(answer, "verificationUrl")) {
    start.verification_url = std::move(*page);
  } else {
    start.verification_url =
        std::string(kProductSite) + "/link?code=" + string_member(answer, "userCode").value_or("");
  }
  start.interval = seconds_or(number_member(answer, "interval"), 2s);
  start.expires_in = seconds_or(number_member(answer, "expiresIn"), 900s);
  return start;
}

PollState read_poll(std::string_view text) {
  json answer = parse_or_null(text);
  auto status = string_member(answer, "status");
  if (status == "ready") {
    auto token = string_member(answer, "token");
    if (token && !token->empty()) return PollState{PollState::Token{std::move(*token)}};
  } else if (status == "expired" || status == "consumed") {
    return PollState{PollState::Expired{}};
  }
  return PollState{PollState::Pending{}};
}

void drive(const Services& services, base::Clock& clock) {
  EventSink sink = services.sink();
  auto fail = [&](std::string message) {
    sink.send_and_wake(pairing_event({PairingEvent::Failed{std::move(message)}}));
  };

  auto started = services.pairing()->start();
  if (!started) {
    const std::string& m = started.error();
    bool network = m.find("Load failed") != std::string::npos ||
                   m.find("Failed to fetch") != std::string::npos ||
                   m.find("NetworkError") != std::string::npos;
    fail(network ? std::string(kNetworkFailure) : m);
    return;
  }
  if (auto opened = services.backend()->open_external_url(started->verification_url); !opened) {
    fail(opened.error());
    return;
  }
  sink.send_and_wake(pairing_event({PairingEvent::Waiting{}}));
  const auto since = clock.now();

  std::string token;
  while (true) {
    if (clock.now() - since > started->expires_in) {
      fail(std::string(kCodeExpired));
      return;
    }
    auto polled = services.pairing()->poll(started->device_code);
    if (polled) {
      if (polled->is<PollState::Expired>()) {
        fail(std::string(kSessionExpired));
        return;
      }
      if (auto* got = std::get_if<PollState::Token>(&polled->value)) {
        token = std::move(got->token);
        break;
      }
    }
    clock.sleep_for(std::max<std::chrono::nanoseconds>(started->interval, kMinimumInterval));
  }

  SettingsPatch patch;
  patch.api_token = std::move(token);
  auto saved = services.backend()->save_settings(std::move(patch));
  std::optional<std::string> failure;
  if (!saved) failure = saved.error();
  sink.send_and_wake(
      AppEvent{AppEvent::Saved{std::move(saved), SaveOrigin{SaveOrigin::Pairing{}}}});
  if (failure) {
    fail(std::move(*failure));
  } else {
    sink.send_and_wake(pairing_event({PairingEvent::Connected{}}));
  }
}

void drive(const Services& services) {
  drive(services, *base::system_clock());
}

void connect_account(const Services& services, std::shared_ptr<base::Clock> clock) {
  if (!clock) clock = base::system_clock();
  (void)services.run_worker([services, clock] { drive(services, *clock); });
}

}  // namespace pairing
}  // namespace vorlane::shell
