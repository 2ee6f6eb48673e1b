// The interaction exporter: records become OpenTelemetry spans, posted in batches as OTLP/HTTP
// JSON to a trace collector on this machine from the "quon-interactions" thread. Producers only
// queue; nothing here blocks them on the network.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "quon/instrument/records.h"

namespace quon::instrument::export_ {

// A numeric loopback socket address.
struct SocketAddr {
  bool v6 = false;
  std::array<uint8_t, 16> ip{};  // IPv4 in the first four bytes
  uint32_t scope = 0;            // IPv6 only
  uint16_t port = 0;
  // "127.0.0.1:4318", "[::1]:4318".
  std::string text() const;
  friend bool operator==(const SocketAddr&, const SocketAddr&) = default;
};

// The collector address of a text such as "http://localhost:4318/v1/traces"; none for another
// scheme, a host name other than localhost, a missing port or an address off this machine.
std::optional<SocketAddr> endpoint(std::string_view text);

// The process-wide collector address: set once, later calls change nothing (until the simulated
// desktop resets, which forgets it and the exporter started for it).
void set_collector(const SocketAddr& addr);
std::optional<SocketAddr> collector();

// Queues a message; on first use starts the exporter when a collector is set, else export stays
// off. False when the message was dropped.
bool enqueue(ExportMessage message);
// Waits at most a second until what was queued before it was posted; at once when export is
// off or was never used.
void flush();

// The batch's resource object: service.name, process.pid, quon.version.
std::string resource_attributes();

// Rounded to thousandths, halves away from zero.
double round3(double v);
// A roll-up's percentile from its histogram, q 0.5 or 0.98.
double percentile(const RollupRecord& record, double q);

// Writes the request body for the spans of these records (flush requests are skipped).
std::string request_body(std::string_view resource, const std::vector<ExportMessage>& batch);
// The whole request as it goes on the wire.
std::string request_bytes(const SocketAddr& addr, std::string_view body);
// One POST: connect (250 ms), write, read up to 256 bytes of the answer (2 s each), close.
// Failures are ignored.
void post(const SocketAddr& addr, std::string_view body);

// The "quon-interactions" loop; the clock's sleep is the 100 ms pause. Ends when every sender
// is gone.
void sender(base::Receiver<ExportMessage> receiver, std::string resource, SocketAddr addr,
            base::Clock& clock);

}  // namespace quon::instrument::export_
