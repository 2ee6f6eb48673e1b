// The home page: its model (the recent transcriptions and the history's statistics), the texts
// it shows (durations, history times, the speed sentence), the weekly chart's values, the
// recent rows with their copy badge, and the page itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell/app_event.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/widgets/element.h"
#include "quon/element/shape.h"
#include "quon/media/image_cache.h"

namespace vorlane::views {

struct Home {
  struct Row {
    std::string text;
    std::string time;  // the creation time's label
  };

  std::vector<Row> rows;
  std::optional<std::vector<double>> weeks;  // minutes per week, oldest first; none unloaded
  double minutes_saved = 0;
  double words_per_minute = 0;
  double speed_factor = 0;
  double six_week_minutes = 0;  // the sum of the weekly minutes
  std::string hotkey_label = "Right Ctrl";
  bool toggle = false;
  std::optional<quon::media::Image> picture;
  std::optional<uint64_t> copied;  // the row whose "Copiado!" badge shows
  double copied_at = 0;
  bool loading = false;

  // A failed load empties the rows and the weeks and keeps the four totals.
  void on_loaded(const shell::Result<shell::HomeData>& data);
  // Marks the page loading and asks for the five newest entries, then the statistics.
  void load(const shell::Services& services);
};

namespace home {

// Six chart values: the last six weeks, zeros in front; each over the largest, never below
// 0.06; all 0.08 when no week is above 0.
std::array<float, 6> normalize_week(std::span<const double> weeks);
std::string speed_blurb(double factor);
// Minutes as "0 s", "30 s", "2,5 min", "12 min", "2 h 5 min".
std::string format_duration(double minutes);
// A history time in seconds since the epoch as "05 de mar., 14:07" in local time; other
// texts come back as given, an empty one as "—".
std::string format_history_time(std::string_view created_at);

// The page's size factor: 0 at a 560-point width or less, 1 at 840 or more and without one.
float size_factor(std::optional<float> width);
// One word of the greeting's paragraph; "e-mail…", "mensagens…" and "documentos…" stand out.
widgets::El word_label_row(float t, std::string_view word);
// The paragraph's words, split at runs of white space.
std::vector<widgets::El> word_label_rows(float t, std::string_view sentence);
// The hotkey label's parts (split at " + ") in the user's terms, one per key chip.
std::vector<std::string> keycap_labels(std::string_view hotkey);

// The chart's 121 curve points through the six values, in its 288 × 80 box.
std::vector<quon::element::Point> chart_curve(const std::array<float, 6>& values);
quon::element::Shape chart_shape(const std::array<float, 6>& values);

// Recent row "tr{index}": the text, and the time label or the "Copiado!" badge; a press copies
// the text as plain text.
widgets::El transcript_row(const Home& home, size_t index, const Home::Row& row);
// The same row from what it shows, the form the recent list memoises.
widgets::El recent_row(size_t index, const std::string& words, const std::string& time,
                       bool copied);

// `width`: the content width, when the main panel has been laid out.
widgets::El view(const Home& home, std::optional<float> width);

}  // namespace home

}  // namespace vorlane::views
