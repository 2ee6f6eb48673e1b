// The dictation history "history.jsonl": one JSON record per dictation, kept to the newest
// 200, with listing and the home screen's weekly statistics.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::history {

struct HistoryEntry {
  std::string id;          // "{ms}-{n}"
  std::string text;        // trimmed
  std::string prompt_mode;
  uint64_t word_count = 0;
  double duration_secs = 0.0;
  std::string created_at;  // whole seconds since the epoch, as text

  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct HistoryStats {
  std::array<double, 6> weekly_minutes{};  // oldest week first, the current week last
  std::array<uint64_t, 6> weekly_words{};
  uint64_t total_words = 0;
  double total_seconds = 0.0;
  double minutes_saved = 0.0;
  double words_per_minute = 0.0;
  double speed_factor = 0.0;
  double recent_minutes = 0.0;
};

inline constexpr size_t kHistoryLimit = 200;

std::filesystem::path history_path();

std::expected<HistoryEntry, std::string> append_transcript(std::string_view text,
                                                           std::string_view prompt_mode,
                                                           double duration_secs);

// Newest first, at most `limit` entries.
std::expected<std::vector<HistoryEntry>, std::string> list_recent(size_t limit);

std::expected<HistoryStats, std::string> compute_stats();

}  // namespace vorlane::history
