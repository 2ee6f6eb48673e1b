// The exporter: span building, the request, the posting and the "quon-interactions" thread.
#include "quon/instrument/export.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "base/escape.h"
#include "base/executable_path.h"
#include "base/no_destructor.h"
#include "base/run_reset.h"
#include "base/thread.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "quon/instrument/why_names.h"

namespace quon::instrument {

std::string_view cause_name(SlowCause cause) {
  switch (cause) {
    case SlowCause::Cpu:
      return "cpu";
    case SlowCause::Blocked:
      return "blocked";
    case SlowCause::SchedulerWait:
      return "scheduler_wait";
    case SlowCause::Queued:
      return "queued";
  }
  return "cpu";
}

}  // namespace quon::instrument

namespace quon::instrument::export_ {

namespace {

constexpr auto kPause = std::chrono::milliseconds(100);
constexpr int kConnectMs = 250;
constexpr int kIoSeconds = 2;
constexpr size_t kAnswerBytes = 256;

bool parse_u32(std::string_view text, uint32_t& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<SocketAddr> parse_socket_addr(std::string_view text) {
  SocketAddr addr;
  std::string_view host, port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    addr.v6 = true;
    if (const size_t pct = host.find('%'); pct != std::string_view::npos) {
      if (!parse_u32(host.substr(pct + 1), addr.scope)) return std::nullopt;
      host = host.substr(0, pct);
    }
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  uint32_t number = 0;
  if (!parse_u32(port, number) || number > 0xFFFF) return std::nullopt;
  addr.port = static_cast<uint16_t>(number);
  const std::string host_text(host);
  if (inet_pton(addr.v6 ? AF_INET6 : AF_INET, host_text.c_str(), addr.ip.data()) != 1)
    return std::nullopt;
  return addr;
}

bool loopback(const SocketAddr& addr) {
  if (!addr.v6) return addr.ip[0] == 127;
  static constexpr std::array<uint8_t, 16> kOne = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return addr.ip == kOne;
}

// Identifiers: a process-wide counter mixed with keys drawn once per process.
uint64_t next_id() {
  static const std::array<uint64_t, 2> keys = [] {
    std::random_device device;
    return std::array<uint64_t, 2>{(uint64_t(device()) << 32) | device(),
                                   (uint64_t(device()) << 32) | device()};
  }();
  static std::atomic<uint64_t> counter{0};
  uint64_t z = (counter.fetch_add(1, std::memory_order_relaxed) ^ keys[0]) + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z = (z ^ (z >> 31)) ^ keys[1];
  return z <= 1 ? 1 : z;
}

// Instants on the wire: one (monotonic, wall) pair per process.
uint64_t unix_nanos(Instant t) {
  using namespace std::chrono;
  static const std::pair<Instant, system_clock::time_point> anchor{steady_clock::now(),
                                                                   system_clock::now()};
  const int64_t wall = duration_cast<nanoseconds>(anchor.second.time_since_epoch()).count();
  const int64_t offset = duration_cast<nanoseconds>(t - anchor.first).count();
  return static_cast<uint64_t>(std::max<int64_t>(wall + offset, 0));
}

double ms_between(Instant earlier, Instant later) {
  if (later <= earlier) return 0;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(later - earlier).count();
  return (double(ns / 1'000'000'000) + double(ns % 1'000'000'000) / 1e9) * 1000;
}

void append_hex(std::string& out, uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4)
    out.push_back(kDigits[(v >> shift) & 0xF]);
}

void append_real(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const std::string_view text(buf, size_t(end - buf));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// The attributes array of one span, written as members are added.
class Attributes {
 public:
  void text(std::string_view key, std::string_view value) {
    open(key);
    out_ += "{\"stringValue\":";
    base::append_quoted(out_, value);
    out_ += "}}";
  }
  void integer(std::string_view key, uint64_t value) {
    open(key);
    out_ += "{\"intValue\":\"" + std::to_string(value) + "\"}}";
  }
  void real(std::string_view key, double value) {
    open(key);
    out_ += "{\"doubleValue\":";
    append_real(out_, round3(value));
    out_ += "}}";
  }
  void why(uint16_t bits) {
    if (bits == 0) return;
    std::string joined;
    for (std::string_view name : trace::why_names(bits)) {
      if (!joined.empty()) joined += ',';
      joined += name;
    }
    text("quon.commit_why", joined);
  }
  void samples(const std::optional<SampleSummary>& summary) {
    if (!summary) return;
    integer("quon.samples", summary->samples);
    integer("quon.samples_waiting", summary->waiting);
    for (size_t i = 0; i < summary->hot.size() && i < 3; ++i) {
      text("quon.hot." + std::to_string(i), summary->hot[i].first + " (" +
                                                std::to_string(summary->hot[i].second) + "/" +
                                                std::to_string(summary->samples) + ")");
    }
    if (summary->stack.empty()) return;
    std::string stack;
    for (const std::string& line : summary->stack) {
      if (!stack.empty()) stack += '\n';
      stack += line;
    }
    text("quon.stack", stack);
  }
  std::string take() { return std::move(out_) + "]"; }

 private:
  void open(std::string_view key) {
    out_ += out_.size() > 1 ? ",{\"key\":" : "{\"key\":";
    base::append_quoted(out_, key);
    out_ += ",\"value\":";
  }
  std::string out_ = "[";
};

struct SpanIds {
  uint64_t trace_hi, trace_lo, span;
  std::optional<uint64_t> parent;
};

// Members in byte order of their names.
void append_span(std::string& out, std::string_view name, const SpanIds& ids, Instant start,
                 Instant end, std::string attributes) {
  if (out.back() != '[') out += ',';
  out += "{\"attributes\":" + attributes;
  out += ",\"endTimeUnixNano\":\"" + std::to_string(unix_nanos(end)) + "\"";
  out += ",\"kind\":1,\"name\":";
  base::append_quoted(out, name);
  if (ids.parent) {
    out += ",\"parentSpanId\":\"";
    append_hex(out, *ids.parent);
    out += '"';
  }
  out += ",\"spanId\":\"";
  append_hex(out, ids.span);
  out += "\",\"startTimeUnixNano\":\"" + std::to_string(unix_nanos(start)) + "\"";
  out += ",\"traceId\":\"";
  append_hex(out, ids.trace_hi);
  append_hex(out, ids.trace_lo);
  out += "\"}";
}

SpanIds fresh_root() {
  return {next_id(), next_id(), next_id(), std::nullopt};
}

size_t frame_spans(std::string& out, const FrameRecord& r) {
  Attributes a;
  a.real("quon.work_ms", ms_between(r.begin, r.end));
  a.integer("quon.nodes", r.nodes);
  a.text("quon.cause", cause_name(r.cause));
  a.why(r.commit_why);
  a.samples(r.samples);
  append_span(out, "ui.frame", fresh_root(), r.begin, r.end, a.take());
  return 1;
}

size_t interaction_spans(std::string& out, const InteractionRecord& r) {
  const std::string& route = *r.route.text;
  const std::string& control = *r.control.text;
  Attributes a;
  a.text("quon.route", route);
  a.text("quon.control", control);
  a.text("quon.action", r.action);
  a.text("quon.signature", route + " " + control + " " + std::string(r.action));
  a.real("quon.input_to_present_ms", ms_between(r.input_at, r.last));
  a.real("quon.work_ms", ms_between(r.begin, r.end));
  a.integer("quon.nodes", r.nodes);
  a.integer("quon.reused_nodes", r.reused_nodes);
  a.integer("quon.commits", r.commits);
  a.integer("quon.shaped", r.shaped);
  a.why(r.commit_why);
  for (size_t i = 0; i < r.rebuilt.size() && i < 3; ++i) {
    a.text("quon.rebuilt." + std::to_string(i),
           r.rebuilt[i].first + " (" + std::to_string(r.rebuilt[i].second) + ")");
  }
  a.text("quon.cause", cause_name(r.cause));
  if (r.cpu_ms) a.real("quon.cpu_ms", *r.cpu_ms);
  a.samples(r.samples);
  const SpanIds root = fresh_root();
  append_span(out, "ui.interaction", root, r.input_at, r.last, a.take());
  size_t count = 1;
  auto child = [&](std::string_view name, Instant start, Instant end, std::string attributes) {
    if (!(start < end)) return;
    append_span(out, name, {root.trace_hi, root.trace_lo, next_id(), root.span}, start, end,
                std::move(attributes));
    ++count;
  };
  child("queue_wait", r.input_at, r.begin, "[]");
  Attributes update;
  update.real("quon.handler_ms", r.handler_ms);
  static constexpr std::array<std::string_view, kPhases> kPhaseKeys = {
      "quon.view_ms", "quon.commit_ms", "quon.layout_ms",
      "quon.text_ms", "quon.paint_ms",  "quon.apply_ms"};
  for (size_t i = 0; i < kPhases; ++i)
    if (r.phases[i] > 0) update.real(kPhaseKeys[i], r.phases[i]);
  child("update", r.begin, r.built_at, update.take());
  child("encode", r.built_at, r.end, "[]");
  child("present_wait", r.end, r.last, "[]");
  return count;
}

size_t rollup_spans(std::string& out, const Rollups& rollups) {
  for (const RollupRecord& r : rollups.records) {
    Attributes a;
    a.text("quon.route", *r.route.text);
    a.text("quon.control", *r.control.text);
    a.text("quon.action", r.action);
    a.integer("quon.count", r.count);
    a.integer("quon.slow", r.slow);
    a.integer("quon.scheduler_wait", r.scheduler_wait);
    a.real("quon.p50_ms", percentile(r, 0.5));
    a.real("quon.p98_ms", percentile(r, 0.98));
    a.real("quon.max_ms", r.max_ms);
    append_span(out, "ui.rollup", fresh_root(), rollups.start, rollups.end, a.take());
  }
  return rollups.records.size();
}

size_t append_spans(std::string& out, const ExportMessage& message) {
  if (const auto* r = std::get_if<std::unique_ptr<InteractionRecord>>(&message))
    return *r ? interaction_spans(out, **r) : 0;
  if (const auto* f = std::get_if<std::unique_ptr<FrameRecord>>(&message))
    return *f ? frame_spans(out, **f) : 0;
  if (const auto* rollups = std::get_if<Rollups>(&message)) return rollup_spans(out, *rollups);
  return 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

base::UniqueFd connect_to(const SocketAddr& addr) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (addr.v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(addr.port);
    in6->sin6_scope_id = addr.scope;
    std::memcpy(&in6->sin6_addr, addr.ip.data(), 16);
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(addr.port);
    std::memcpy(&in4->sin_addr, addr.ip.data(), 4);
    length = sizeof *in4;
  }
  base::UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) return {};
    pollfd p{fd.get(), POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, kConnectMs);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    if (ready != 1 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
        error != 0)
      return {};
  }
  // Blocking from here on, with the write and read time-outs.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  const timeval io{kIoSeconds, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &io, sizeof io);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &io, sizeof io);
  return fd;
}

std::string request_head(const SocketAddr& addr, size_t length) {
  return "POST /v1/traces HTTP/1.1\r\nHost: " + addr.text() +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n\r\n";
}

// The collector address and the sender thread started for it: once per process, and again
// after each reset of the simulated desktop, which a new run would see as a new process.
struct Exporter {
  std::mutex mutex;
  std::optional<SocketAddr> collector;
  bool started = false;                               // the first enqueue came
  std::optional<base::Sender<ExportMessage>> sender;  // none: export is off
};

Exporter& exporter() {
  static base::NoDestructor<Exporter> state;
  return *state;
}

// Called with the lock held.
void start(Exporter& state) {
  state.started = true;
  if (!state.collector) return;
  auto [tx, rx] = base::channel<ExportMessage>();
  auto receiver = std::make_shared<base::Receiver<ExportMessage>>(std::move(rx));
  auto thread = base::spawn_named(
      "quon-interactions", [receiver, resource = resource_attributes(), addr = *state.collector] {
        sender(std::move(*receiver), resource, addr, *base::system_clock());
      });
  if (!thread) return;
  thread->detach();
  state.sender = std::move(tx);
}

// The old sender thread posts what it still holds to the old address and ends.
void forget() {
  std::optional<base::Sender<ExportMessage>> dropped;
  Exporter& state = exporter();
  const std::lock_guard lock(state.mutex);
  dropped.swap(state.sender);
  state.collector.reset();
  state.started = false;
}
[[maybe_unused]] const bool kForgetsOnReset = (base::run_reset::on_reset(forget), true);

}  // namespace

std::string SocketAddr::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, ip.data(), buf, sizeof buf);
  if (!v6) return std::string(buf) + ":" + std::to_string(port);
  std::string out = "[" + std::string(buf);
  if (scope != 0) out += "%" + std::to_string(scope);
  return out + "]:" + std::to_string(port);
}

std::optional<SocketAddr> endpoint(std::string_view text) {
  std::string_view rest = base::trim(text);
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  rest = rest.substr(0, rest.find('/'));
  std::string replaced(rest);
  for (size_t at = 0; (at = replaced.find("localhost", at)) != std::string::npos; at += 9)
    replaced.replace(at, 9, "127.0.0.1");
  std::optional<SocketAddr> addr = parse_socket_addr(replaced);
  if (!addr || !loopback(*addr)) return std::nullopt;
  return addr;
}

void set_collector(const SocketAddr& addr) {
  Exporter& state = exporter();
  const std::lock_guard lock(state.mutex);
  if (!state.collector) state.collector = addr;
}

std::optional<SocketAddr> collector() {
  Exporter& state = exporter();
  const std::lock_guard lock(state.mutex);
  return state.collector;
}

bool enqueue(ExportMessage message) {
  Exporter& state = exporter();
  const std::lock_guard lock(state.mutex);
  if (!state.started) start(state);
  return state.sender && state.sender->send(std::move(message));
}

void flush() {
  auto [reply, answer] = base::oneshot<bool>();
  {
    Exporter& state = exporter();
    const std::lock_guard lock(state.mutex);
    if (!state.sender || !state.sender->send(FlushRequest{std::move(reply)})) return;
  }
  answer.recv_timeout(std::chrono::seconds(1));
}

std::string resource_attributes() {
  std::string service;
  if (const char* name = std::getenv("OTEL_SERVICE_NAME"); name && !base::trim(name).empty()) {
    service = name;
  } else if (auto path = base::executable_path()) {
    service = base::utf8_lossy(path->stem().string());
  }
  if (service.empty()) service = "quon-app";
  Attributes a;
  a.text("service.name", service);
  a.integer("process.pid", static_cast<uint64_t>(::getpid()));
  a.text("quon.version", "0.0.1");
  return "{\"attributes\":" + a.take() + "}";
}

double round3(double v) {
  return std::round(v * 1000) / 1000;
}

double percentile(const RollupRecord& record, double q) {
  uint32_t rank = q == 0.5 ? record.count / 2 + record.count % 2
                           : static_cast<uint32_t>(std::ceil(double(record.count) * q));
  if (rank == 0) rank = 1;
  rank = std::min(rank, std::max<uint32_t>(record.count, 1));
  uint64_t sum = 0;
  for (size_t k = 0; k < kBuckets; ++k) {
    sum += record.histogram[k];
    if (sum >= rank) return std::min(0.1 * __builtin_powi(1.15, int(k)), record.max_ms);
  }
  return record.max_ms;
}

std::string request_body(std::string_view resource, const std::vector<ExportMessage>& batch) {
  std::string spans = "[";
  size_t count = 0;
  for (const ExportMessage& message : batch)
    count += append_spans(spans, message);
  if (count == 0) return {};
  std::string out = "{\"resourceSpans\":[{\"resource\":";
  out += resource;
  out += ",\"scopeSpans\":[{\"scope\":{\"name\":\"quon.interaction\"},\"spans\":";
  out += spans;
  out += "]}]}]}";
  return out;
}

std::string request_bytes(const SocketAddr& addr, std::string_view body) {
  return request_head(addr, body.size()) + std::string(body);
}

void post(const SocketAddr& addr, std::string_view body) {
  const base::UniqueFd fd = connect_to(addr);
  if (fd.get() < 0) return;
  const std::string head = request_head(addr, body.size());
  if (!write_all(fd.get(), head) || !write_all(fd.get(), body)) return;
  char answer[kAnswerBytes];
  ssize_t n;
  do {
    n = ::recv(fd.get(), answer, sizeof answer, 0);
  } while (n < 0 && errno == EINTR);
}

void sender(base::Receiver<ExportMessage> receiver, std::string resource, SocketAddr addr,
            base::Clock& clock) {
  for (;;) {
    std::optional<ExportMessage> first = receiver.recv();
    if (!first) return;
    if (!std::holds_alternative<FlushRequest>(*first)) clock.sleep_for(kPause);
    std::vector<ExportMessage> batch;
    batch.push_back(std::move(*first));
    for (auto more = receiver.try_recv(); more; more = receiver.try_recv())
      batch.push_back(std::move(*more.value));
    const std::string body = request_body(resource, batch);
    if (!body.empty()) post(addr, body);
    for (ExportMessage& message : batch)
      if (auto* flush = std::get_if<FlushRequest>(&message)) std::move(flush->reply).send(true);
  }
}

}  // namespace quon::instrument::export_
