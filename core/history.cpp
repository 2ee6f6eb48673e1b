// Appending to, trimming, listing and summarising the dictation history file.
#include "core/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "base/file.h"
#include "base/shortest_digits.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "base/word_count.h"
#include "base/write_all.h"
#include "core/clock.h"
#include "core/config/config.h"
#include "core/json_strict.h"

namespace vorlane::history {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::ordered_json;

constexpr double kSpeakingWpm = 130.0;
constexpr double kTypingWpm = 40.0;
constexpr double kMeasuredMinSeconds = 0.05;
constexpr double kSpeedMinSeconds = 0.5;
constexpr int64_t kWeekSeconds = 604800;
constexpr uint64_t kMinTimestamp = 1000000000;

std::atomic<uint64_t> next_id{0};

// The lines worth keeping: valid UTF-8, not blank; a "\r" before the "\n" is dropped.
std::vector<std::string_view> readable_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!base::is_valid_utf8(line) || base::trim(line).empty()) continue;
    lines.push_back(line);
  }
  return lines;
}

void trim_file(const fs::path& path) {
  auto content = base::read_file(path);
  if (!content) return;
  auto lines = readable_lines(*content);
  if (lines.size() <= kHistoryLimit) return;
  std::string kept;
  for (size_t i = lines.size() - kHistoryLimit; i < lines.size(); ++i) {
    kept.append(lines[i]);
    kept.push_back('\n');
  }
  // Replaced whole through a temporary file, so a crash mid-write cannot cut the history.
  (void)base::write_file_atomic(path, kept, config::kPrivateFileMode);
}

std::optional<HistoryEntry> parse_entry(std::string_view line) {
  auto parsed = json::parse_strict<Json>(line, 1);  // unknown members are not looked into
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& o = *parsed;
  auto text_member = [&](const char* name) -> const std::string* {
    auto it = o.find(name);
    if (it == o.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const std::string* id = text_member("id");
  const std::string* text = text_member("text");
  const std::string* mode = text_member("promptMode");
  const std::string* created = text_member("createdAt");
  auto words = o.find("wordCount");
  if (!id || !text || !mode || !created || words == o.end() || !words->is_number_unsigned()) {
    return std::nullopt;
  }
  HistoryEntry e{*id, *text, *mode, words->get<uint64_t>(), 0.0, *created};
  if (auto d = o.find("durationSecs"); d != o.end()) {
    if (!d->is_number()) return std::nullopt;
    e.duration_secs = d->get<double>();
  }
  return e;
}

std::expected<std::vector<HistoryEntry>, std::string> read_all() {
  const fs::path path = history_path();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::vector<HistoryEntry>();
  auto content = base::read_file(path);
  if (!content) {
    return std::unexpected(
        fmt::format("failed to open history at {}: {}", path.string(), content.error()));
  }
  std::vector<HistoryEntry> entries;
  for (std::string_view line : readable_lines(*content)) {
    if (auto e = parse_entry(line)) entries.push_back(std::move(*e));
  }
  return entries;
}

// The entries of the last read, kept while the file stays the same: same path, device, inode,
// size and modification and change times. A file modified within a second of being read is
// not kept, since a rewrite within the timestamps' resolution could leave them all unchanged.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

int64_t nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

using Entries = std::shared_ptr<const std::vector<HistoryEntry>>;

std::expected<Entries, std::string> cached_entries() {
  static std::mutex mutex;
  static fs::path cached_path;
  static FileStamp cached_stamp;
  static Entries cached;
  const fs::path path = history_path();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::make_shared<const std::vector<HistoryEntry>>();
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
  {
    std::lock_guard lock(mutex);
    if (cached && cached_path == path && cached_stamp == stamp) return cached;
  }
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock::wall_now().time_since_epoch())
          .count();
  auto read = read_all();
  if (!read) return std::unexpected(std::move(read.error()));
  auto entries = std::make_shared<const std::vector<HistoryEntry>>(std::move(*read));
  // Read after the stat: if the file changed in between, the stamp no longer matches next time.
  if (std::max(stamp.modified_ns, stamp.changed_ns) < now - 1000000000) {
    std::lock_guard lock(mutex);
    cached_path = path;
    cached_stamp = stamp;
    cached = entries;
  }
  return entries;
}

// Digits after an optional "+", at most 2^64 - 1.
std::optional<uint64_t> parse_timestamp(std::string_view text) {
  text = base::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

int64_t floor_div(__int128 a, int64_t b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(q);
}

bool positive_finite(double v) {
  return std::isfinite(v) && v > 0.0;
}

// The shortest digits that read back to the same double (the JSON library's own writer is
// not always shortest), in plain decimal from 1e-5 up to 1e16 ("3.0", "0.00001") and as
// "5e-324" or "1.5e16" beyond.
std::string json_double(double v) {
  if (!std::isfinite(v)) return "null";
  const base::ShortestDigits d = base::shortest_digits(v);
  const std::string& digits = d.digits;
  std::string out = d.negative ? "-" : "";
  const int length = static_cast<int>(digits.size());
  const int point = d.exponent + 1;  // digits before the decimal point
  if (length <= point && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (-5 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", d.exponent);
  }
  return out;
}

// True when the file does not end in "\n": a line cut short by a crash or a full disk, which
// the next entry must not be glued onto (both would be lost as one unreadable line).
bool ends_mid_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

}  // namespace

fs::path history_path() {
  return config::config_dir() / "history.jsonl";
}

std::expected<HistoryEntry, std::string> append_transcript(std::string_view text,
                                                           std::string_view prompt_mode,
                                                           double duration_secs) {
  std::string created_at = std::to_string(clock::unix_seconds(clock::wall_now()));
  uint64_t n = next_id.fetch_add(1);
  uint64_t ms = clock::unix_millis(clock::wall_now());

  HistoryEntry entry;
  entry.id = fmt::format("{}-{}", ms, n);
  entry.text = std::string(base::trim(text));
  entry.prompt_mode = std::string(prompt_mode);
  entry.word_count = base::count_words(text);
  entry.duration_secs = positive_finite(duration_secs) ? duration_secs : 0.0;
  entry.created_at = std::move(created_at);

  const fs::path path = history_path();
  const fs::path dir = path.parent_path();
  if (auto created = config::create_config_dir(); !created) {
    return std::unexpected(
        fmt::format("failed to create history dir {}: {}", dir.string(), created.error()));
  }

  std::string line;
  try {
    auto text = [](const std::string& s) { return Json(s).dump(); };
    line = fmt::format(R"({{"id":{},"text":{},"promptMode":{},"wordCount":{},)"
                       R"("durationSecs":{},"createdAt":{}}})",
                       text(entry.id), text(entry.text), text(entry.prompt_mode), entry.word_count,
                       json_double(entry.duration_secs), text(entry.created_at));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(fmt::format("failed to serialize history entry: {}", e.what()));
  }
  line.push_back('\n');

  base::UniqueFd fd(
      ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, config::kPrivateFileMode));
  if (fd.get() < 0) {
    return std::unexpected(
        fmt::format("failed to open history at {}: {}", path.string(), base::errno_text(errno)));
  }
  if (ends_mid_line(fd.get())) line.insert(line.begin(), '\n');
  if (!base::write_all(fd.get(), line)) {
    return std::unexpected(
        fmt::format("failed to write history at {}: {}", path.string(), base::errno_text(errno)));
  }
  trim_file(path);
  return entry;
}

std::expected<std::vector<HistoryEntry>, std::string> list_recent(size_t limit) {
  auto entries = read_all();
  if (!entries) return entries;
  std::reverse(entries->begin(), entries->end());
  if (entries->size() > limit) entries->resize(limit);
  return entries;
}

std::expected<HistoryStats, std::string> compute_stats() {
  auto read = cached_entries();
  if (!read) return std::unexpected(std::move(read.error()));
  const auto& entries = **read;

  HistoryStats s;
  double total_seconds = -0.0;
  for (const auto& e : entries) {
    s.total_words += e.word_count;
    if (std::isfinite(e.duration_secs)) total_seconds += std::max(e.duration_secs, 0.0);
  }
  const double words = static_cast<double>(s.total_words);
  if (total_seconds > kMeasuredMinSeconds || s.total_words > 0) {
    if (!(total_seconds > kMeasuredMinSeconds)) total_seconds = words / kSpeakingWpm * 60.0;
    double typing_minutes = s.total_words == 0 ? 0.0 : words / kTypingWpm;
    double dictation_minutes = total_seconds / 60.0;
    s.minutes_saved = std::max(typing_minutes - dictation_minutes, 0.0);
    s.words_per_minute = total_seconds > kSpeedMinSeconds ? words / dictation_minutes : 0.0;
  } else {
    total_seconds = 0.0;
  }
  s.total_seconds = total_seconds;
  s.speed_factor = s.words_per_minute > 0.0 ? s.words_per_minute / kTypingWpm : 0.0;

  const auto now = static_cast<int64_t>(
      std::min<uint64_t>(clock::unix_seconds(clock::wall_now()), static_cast<uint64_t>(INT64_MAX)));
  const int64_t days = now / 86400;
  const int64_t weekday = ((days + 3) % 7 + 7) % 7;  // Monday is 0
  const int64_t week_start = (days - weekday) * 86400;
  for (const auto& e : entries) {
    auto stamp = parse_timestamp(e.created_at);
    if (!stamp || *stamp <= kMinTimestamp) continue;
    int64_t k =
        floor_div(static_cast<__int128>(week_start) - *stamp + (kWeekSeconds - 1), kWeekSeconds);
    if (k < 0 || k > 5) continue;
    double seconds = positive_finite(e.duration_secs) ? e.duration_secs
                     : e.word_count > 0 ? static_cast<double>(e.word_count) / kSpeakingWpm * 60.0
                                        : 0.0;
    s.weekly_minutes[static_cast<size_t>(5 - k)] += seconds / 60.0;
    s.weekly_words[static_cast<size_t>(5 - k)] += e.word_count;
  }
  s.recent_minutes = 0.0;
  for (double m : s.weekly_minutes)
    s.recent_minutes += m;
  return s;
}

}  // namespace vorlane::history
