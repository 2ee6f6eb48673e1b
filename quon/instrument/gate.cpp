// The tracing gate's decision.
#include "quon/instrument/gate.h"

#include <cstdlib>
#include <string_view>

#include "base/run_reset.h"
#include "base/unicode.h"

namespace quon::instrument::gate {

namespace {

// Unset or not valid text counts as absent.
std::optional<std::string_view> present_text(const char* value) {
  if (!value || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

constexpr export_::SocketAddr kDefaultCollector{false, {127, 0, 0, 1}, 0, 27686};

// A reset desktop is a new run, which decides again.
[[maybe_unused]] const bool kDecidesAgainOnReset =
    (base::run_reset::on_reset([] { state.store(kUndecided, std::memory_order_relaxed); }), true);

}  // namespace

Choice choose(const char* perf_value, const char* endpoint_value, bool headless) {
  const std::optional<std::string_view> perf = present_text(perf_value).transform(base::trim);
  std::optional<export_::SocketAddr> endpoint;
  if (const std::optional<std::string_view> e = present_text(endpoint_value))
    endpoint = export_::endpoint(*e);
  if (perf && perf->size() == 1) {
    if (*perf == "0") return {};
    if (*perf == "1") return {true, endpoint.value_or(kDefaultCollector)};
  }
  if (headless || !endpoint) return {};
  return {true, endpoint};
}

bool decide(bool headless) {
  const Choice c =
      choose(std::getenv("QUON_PERF"), std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT"), headless);
  if (c.on) export_::set_collector(*c.endpoint);
  state.store(c.on ? kOn : kOff, std::memory_order_relaxed);
  return c.on;
}

}  // namespace quon::instrument::gate
