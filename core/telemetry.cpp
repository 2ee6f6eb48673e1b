// The process-wide statistics queue, its file and the batched upload.
#include "core/telemetry.h"

#include <fmt/core.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "base/file.h"
#include "base/log.h"
#include "base/no_destructor.h"
#include "base/saturating.h"
#include "base/unicode.h"
#include "core/clock.h"
#include "core/json_strict.h"

namespace vorlane::telemetry {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "[telemetry] ";
using Ordered = nlohmann::ordered_json;
using Sorted = nlohmann::json;  // members in ascending order of their names

const http::ClientOptions kDefaultClientOptions{std::chrono::seconds(6), std::chrono::seconds(12),
                                                std::chrono::seconds(0), 4};

std::once_flag version_once;
std::string version_storage;
std::atomic<bool> version_set{false};

struct Queue {
  std::mutex mutex;
  bool loaded = false;
  bool unusable = false;
  std::vector<TelemetryEvent> events;
  clock::Instant last_upload{};
};

// The queue and the upload client are never destroyed: a detached "vorlane-telemetry" upload
// may still be running while the process exits.
Queue& queue() {
  static base::NoDestructor<Queue> q;
  return *q;
}

fs::path queue_path() {
  return config::config_dir() / "telemetry-queue.json";
}

std::optional<TelemetryEvent> event_from_json(const Ordered& o) {
  if (!o.is_object()) return std::nullopt;
  auto mode = o.find("mode");
  auto ok = o.find("ok");
  auto os = o.find("os");
  if (mode == o.end() || !mode->is_string() || ok == o.end() || !ok->is_boolean() ||
      os == o.end() || !os->is_string()) {
    return std::nullopt;
  }
  TelemetryEvent e;
  e.mode = mode->get<std::string>();
  e.ok = ok->get<bool>();
  e.os = os->get<std::string>();
  bool valid = true;
  auto count = [&](const char* name, std::optional<uint32_t>& out) {
    auto it = o.find(name);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) {
      valid = false;
      return;
    }
    out = static_cast<uint32_t>(it->get<uint64_t>());
  };
  auto text = [&](const char* name, std::optional<std::string>& out) {
    auto it = o.find(name);
    if (it == o.end() || it->is_null()) return;
    if (!it->is_string()) {
      valid = false;
      return;
    }
    out = it->get<std::string>();
  };
  count("words", e.words);
  count("durationMs", e.duration_ms);
  text("errorCode", e.error_code);
  text("appVersion", e.app_version);
  if (!valid) return std::nullopt;
  return e;
}

std::vector<TelemetryEvent> read_queue_file() {
  auto content = base::read_file(queue_path());
  if (!content) return {};
  auto parsed = json::parse_strict<Ordered>(*content, 2);  // the array and its events
  if (!parsed || !parsed->is_array()) return {};
  std::vector<TelemetryEvent> events;
  for (const auto& item : *parsed) {
    auto e = event_from_json(item);
    if (!e) return {};  // the content must parse as a whole
    events.push_back(std::move(*e));
  }
  return events;
}

template <typename Json>
Json event_to_json(const TelemetryEvent& e) {
  Json o = Json::object();
  o["mode"] = e.mode;
  o["ok"] = e.ok;
  if (e.words) o["words"] = *e.words;
  if (e.duration_ms) o["durationMs"] = *e.duration_ms;
  if (e.error_code) o["errorCode"] = *e.error_code;
  o["os"] = e.os;
  if (e.app_version) o["appVersion"] = *e.app_version;
  return o;
}

// With the lock held. Failures leave the queue in memory only.
void write_queue_file(const std::vector<TelemetryEvent>& events) {
  const fs::path path = queue_path();
  std::error_code ec;
  (void)config::create_config_dir();
  if (events.empty()) {
    fs::remove(path, ec);
    return;
  }
  Ordered array = Ordered::array();
  for (const auto& e : events)
    array.push_back(event_to_json<Ordered>(e));
  (void)base::write_file_atomic(
      path, array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      config::kPrivateFileMode);
}

void keep_newest(std::vector<TelemetryEvent>& events) {
  if (events.size() > kQueueLimit) {
    events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(kQueueLimit));
  }
}

// Runs `change` on the queue under its lock, after loading it on first use. An internal fault
// while the lock is held leaves the queue unusable for the rest of the run.
template <typename F>
void with_queue(F&& change) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  if (q.unusable) return;
  try {
    if (!q.loaded) {
      q.events = read_queue_file();
      q.last_upload = clock::monotonic_now();
      q.loaded = true;
    }
    change(q);
  } catch (...) {
    q.unusable = true;
  }
}

void put_back(std::vector<TelemetryEvent> returned) {
  with_queue([&](Queue& q) {
    returned.insert(returned.end(), std::make_move_iterator(q.events.begin()),
                    std::make_move_iterator(q.events.end()));
    q.events = std::move(returned);
    keep_newest(q.events);
    write_queue_file(q.events);
  });
}

// A client that cannot be built fails the upload like a network error (the events go back)
// instead of stopping the whole application over its statistics.
http::LazyClient& upload_client() {
  static base::NoDestructor<http::LazyClient> client(kDefaultClientOptions,
                                                     "Failed to build telemetry HTTP client");
  return *client;
}

std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

}  // namespace

TelemetryEvent TelemetryEvent::now(std::string_view mode, bool ok, uint32_t words,
                                   std::optional<std::string_view> error_code,
                                   double duration_secs) {
  TelemetryEvent e;
  e.mode = std::string(mode);
  e.ok = ok;
  if (words != 0) e.words = words;
  const auto ms = base::saturating_cast<int64_t>(std::round(duration_secs * 1000.0));
  if (ms > 0) e.duration_ms = static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
  if (error_code) e.error_code = std::string(*error_code);
  e.app_version = telemetry::app_version();
  return e;
}

void set_app_version(std::string version) {
  std::call_once(version_once, [&] {
    version_storage = std::move(version);
    version_set.store(true, std::memory_order_release);
  });
}

std::string app_version() {
  return version_set.load(std::memory_order_acquire) ? version_storage : std::string("0.1.0");
}

void record_local(const config::Config& settings, TelemetryEvent event) {
  if (base::trim(settings.api_token).empty() ||
      base::trim(settings.transcription_endpoint).empty()) {
    return;
  }
  bool upload = false;
  with_queue([&](Queue& q) {
    q.events.push_back(std::move(event));
    keep_newest(q.events);
    write_queue_file(q.events);
    auto since =
        std::chrono::duration_cast<std::chrono::seconds>(clock::monotonic_now() - q.last_upload);
    upload = q.events.size() >= kUploadBatch || since.count() >= kUploadIntervalSecs;
  });
  if (upload) flush(settings);
}

void flush(const config::Config& settings) {
  const std::string base_address(
      strip_trailing_slashes(base::trim(settings.transcription_endpoint)));
  if (base_address.empty()) return;
  const std::string token(base::trim(settings.api_token));
  if (token.empty()) return;

  std::vector<TelemetryEvent> taken;
  with_queue([&](Queue& q) {
    if (q.events.empty()) return;
    taken = std::move(q.events);
    q.events.clear();
    q.last_upload = clock::monotonic_now();
  });
  if (taken.empty()) return;

  std::string body;
  try {
    Sorted events = Sorted::array();
    for (const auto& e : taken)
      events.push_back(event_to_json<Sorted>(e));
    Sorted root = {{"appVersion", app_version()},
                   {"events", std::move(events)},
                   {"os", "macos"},
                   {"sentAt", clock::unix_seconds(clock::wall_now())}};
    body = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    put_back(std::move(taken));
    return;
  }

  auto client = upload_client().get();
  if (!client) {
    base::log(kLog, "flush network error={}", client.error());
    put_back(std::move(taken));
    return;
  }
  const http::Headers headers = {{"content-type", "application/json"},
                                 {"authorization", "Bearer " + token},
                                 {"accept", "application/json"}};
  auto answer = (*client)->post(fmt::format("{}/telemetry", base_address), headers, body);
  long status = 0;
  if (answer) {
    status = answer->status;
  } else if (answer.error().stage == http::Failure::ReadBody) {
    status = answer.error().status;  // the body is never read, so only the status counts
  } else {
    base::log(kLog, "flush network error={}", answer.error().description);
    put_back(std::move(taken));
    return;
  }
  if (status < 200 || status > 299) {
    base::log(kLog, "flush failed: status={}", status);
    put_back(std::move(taken));
    return;
  }
  with_queue([](Queue& q) { write_queue_file(q.events); });
}

TransformPayload transform_payload(uint32_t words, double duration_secs) {
  TransformPayload p;
  p.app_version = app_version();
  // Negative and not-a-number lengths give 0; huge ones clamp at the top of the u64 range.
  p.duration_ms = base::saturating_cast<uint64_t>(std::round(duration_secs * 1000.0));
  p.words = words;
  return p;
}

std::vector<TelemetryEvent> queued_events() {
  std::vector<TelemetryEvent> out;
  with_queue([&](Queue& q) { out = q.events; });
  return out;
}

void reset_queue_for_testing() {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.loaded = false;
  q.unusable = false;
  q.events.clear();
}

void make_queue_unusable_for_testing() {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.unusable = true;
}

http::ClientOptions default_client_options() {
  return kDefaultClientOptions;
}

void set_client_options_for_testing(std::optional<http::ClientOptions> options) {
  upload_client().set_options_for_testing(options);
}

}  // namespace vorlane::telemetry
