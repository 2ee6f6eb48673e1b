// Account pairing by device code: the HTTP client of the account service, the headless mock,
// and the worker loop that runs one attempt and reports it as AppEvents.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/shell/services.h"
#include "base/clock.h"
#include "core/service_constants.h"

namespace vorlane::shell {

// The account service's base address and the product web site's, used when no other is set.
inline constexpr std::string_view kDefaultAuthBase = service::kDefaultServiceBase;
inline constexpr std::string_view kProductSite = "https://vorlane.com";
inline constexpr std::chrono::seconds kPairingCallLimit{15};
// The pairing service answers with a few hundred bytes of JSON.
inline constexpr size_t kPairingAnswerLimit = 64 * 1024;

class HttpPairing final : public Pairing {
 public:
  // VORLANE_AUTH_API when set (also when empty), else the default base.
  static std::shared_ptr<const HttpPairing> from_environment();
  explicit HttpPairing(std::string base, std::string ca_file = {});

  Result<DeviceStart> start() const override;
  Result<PollState> poll(const std::string& device_code) const override;

  const std::string& base() const { return base_; }

 private:
  // A JSON value as text ("null" for a body that is not JSON), or the failure's message.
  Result<std::string> post(std::string_view path, const std::string& body) const;

  std::string base_;  // without trailing "/"
  std::string ca_file_;
};

class MockPairing final : public Pairing {
 public:
  static constexpr std::string_view kDemoToken = "vorlane-demo01";
  Result<DeviceStart> start() const override;
  Result<PollState> poll(const std::string& device_code) const override;
};

namespace pairing {

inline constexpr std::chrono::milliseconds kMinimumInterval{1500};
inline constexpr std::string_view kNetworkFailure =
    "Não foi possível conectar ao servidor. Verifique a rede e tente de novo.";
inline constexpr std::string_view kCodeExpired = "Código expirado. Tente conectar de novo.";
inline constexpr std::string_view kSessionExpired =
    "Sessão expirada. Clique em Conectar-se de novo.";

// The base address: trailing "/" removed; an error unless HTTPS or HTTP to this machine, so
// that the account token never travels in the clear.
Result<std::string> checked_base(std::string_view base);

// The answers' readings, from the answer's JSON text.
Result<DeviceStart> read_start(std::string_view json);
PollState read_poll(std::string_view json);
// A duration of `seconds` when it is a number above 0, clamped to what a duration holds.
std::chrono::nanoseconds seconds_or(const std::optional<double>& seconds,
                                    std::chrono::nanoseconds fallback);

// One attempt from start to end on the calling thread.
void drive(const Services& services, base::Clock& clock);
void drive(const Services& services);

// The attempt as a request: a "vorlane-ui-worker" thread (inline in a headless run).
void connect_account(const Services& services, std::shared_ptr<base::Clock> clock = {});

}  // namespace pairing
}  // namespace vorlane::shell
