// The home page: its load, the duration and time texts (with values no count can hold), the
// chart's values and curve, the size factor, the greeting's chips and words, the statistic
// texts and the recent rows with their copy badge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "apps/desktop/views/home.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/widgets/palette.h"
#include "apps/desktop/widgets/tests/tree_reads.h"
#include "quon/element/handlers.h"
#include "quon/element/text_spec.h"

namespace vorlane::views {
namespace home_test {

using quon::element::El;
using quon::element::States;
using quon::element::Tx;
using widgets::tree_reads::find;
using widgets::tree_reads::find_text;
using widgets::tree_reads::texts;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormatDuration, ShortPortugueseDurations) {
  const std::pair<double, std::string_view> cases[] = {
      {0, "0 s"},
      {0.004, "0 s"},
      {0.5, "30 s"},
      {0.995, "60 s"},  // seconds are not carried into minutes
      {-5, "0 s"},
      {1, "1 min"},
      {2.5, "2,5 min"},
      {2.2, "2 min"},
      {2.25, "2,2 min"},  // an exact tie goes to the even digit
      {2.75, "2,8 min"},
      {9.97, "10,0 min"},
      {12.9, "12 min"},
      {59.99, "59 min"},
      {60, "1 h"},
      {125, "2 h 5 min"},
      {119.7, "2 h"},  // the rounded remainder 60 carries into the hours
      {60.5, "1 h 1 min"},
      {kNaN, "0 s"},
      {kInf, "0 s"},
      {-kInf, "0 s"},
      // Hours beyond any 64-bit count: unreadable, like a value that is not a number.
      {1e300, "0 s"},
      {6e20, "0 s"},
      {6e18, "100000000000000000 h"},
  };
  for (const auto& [minutes, want] : cases)
    EXPECT_EQ(home::format_duration(minutes), want) << minutes;
}

// Pins the local time zone for one test (a POSIX rule, so no zone files are needed).
struct PinnedZone {
  std::string saved;
  bool had;
  explicit PinnedZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had = old != nullptr;
    if (had) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~PinnedZone() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

TEST(FormatHistoryTime, LocalTimeTheUtcFallbackAndUnreadableTexts) {
  PinnedZone zone("BRT3");  // three hours behind UTC
  // Expected dates from Python's datetime with a fixed -03:00 offset; beyond the C library's
  // years, the UTC date of the seconds reduced by whole 400-year cycles of 146097 days.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1700000000", "14 de nov., 19:13"},
      {"  1700000000.9\n", "14 de nov., 19:13"},  // trimmed, the fraction dropped
      {"1000000001", "08 de set., 22:46"},
      {"1e17", "06 de set., 09:46"},  // too late a year for the local conversion: UTC
      {"9e18", "21 de abr., 16:00"},
      {"", "—"},
      {"ontem", "ontem"},
      {"1000000000", "1000000000"},  // not above 1,000,000,000
      {" 12 ", " 12 "},              // returned as given, untrimmed
      {"1700000000x", "1700000000x"},
      {"inf", "inf"},
      {"nan", "nan"},
      // Seconds beyond any 64-bit count are as unreadable as text.
      {"1e300", "1e300"},
      {"9.3e18", "9.3e18"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(home::format_history_time(in), want) << in;
}

TEST(NormalizeWeek, SixValuesOverTheLargest) {
  using A = std::array<float, 6>;
  struct Case {
    std::vector<double> weeks;
    A want;
  };
  const Case cases[] = {
      {{}, {0.08f, 0.08f, 0.08f, 0.08f, 0.08f, 0.08f}},
      {{3, 6}, {0.06f, 0.06f, 0.06f, 0.06f, 0.5f, 1.0f}},
      {{100, 100, 1, 2, 3, 4, 5, 10}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.0f}},  // the last six
      {{0, 0, 0, 0, 0, 0}, {0.08f, 0.08f, 0.08f, 0.08f, 0.08f, 0.08f}},
      {{0, 0, 0, 0, 0, 0.001}, {0.06f, 0.06f, 0.06f, 0.06f, 0.06f, 1.0f}},
      {{-4, -1}, {0.08f, 0.08f, 0.08f, 0.08f, 0.08f, 0.08f}},
      {{kNaN, 2, -3, 4}, {0.06f, 0.06f, 0.06f, 0.5f, 0.06f, 1.0f}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(home::normalize_week(c.weeks), c.want);
}

TEST(SpeedBlurb, ThresholdsAndOneDecimalWithAComma) {
  const std::pair<double, std::string_view> cases[] = {
      {0, "Dite um pouco para medir a velocidade."},
      {-2, "Dite um pouco para medir a velocidade."},
      {-kInf, "Dite um pouco para medir a velocidade."},
      {0.5, "Perto da velocidade de digitar"},
      {1.0999, "Perto da velocidade de digitar"},
      {1.1, "~1,1× mais rápido que digitar"},
      {2.46, "~2,5× mais rápido que digitar"},
      {12.0, "~12,0× mais rápido que digitar"},
      {kNaN, ""},  // no measure, no sentence
      {kInf, ""},
  };
  for (const auto& [x, want] : cases)
    EXPECT_EQ(home::speed_blurb(x), want) << x;
}

TEST(SizeFactor, LinearBetween560And840) {
  const std::pair<std::optional<float>, float> cases[] = {
      {500.0f, 0}, {560.0f, 0}, {700.0f, 0.5f}, {840.0f, 1}, {1000.0f, 1}, {std::nullopt, 1}};
  for (const auto& [w, want] : cases)
    EXPECT_EQ(home::size_factor(w), want) << w.value_or(-1);
}

TEST(Chart, FlatLineWithoutWeeksAndTheCurveThroughThePoints) {
  const std::array<float, 6> flat = home::normalize_week({});
  const auto curve = home::chart_curve(flat);
  ASSERT_EQ(curve.size(), 121u);
  for (const auto& p : curve)
    EXPECT_NEAR(p[1], 65.2f, 1e-4f);  // 70 - 60 * 0.08
  EXPECT_FLOAT_EQ(curve.front()[0], 6);
  EXPECT_FLOAT_EQ(curve.back()[0], 282);

  // Uniform Catmull-Rom in its textbook form, end points repeated, against the Bézier samples:
  // every 24th sample is a point and the middle of a segment is the cubic at t = 1/2.
  const std::array<float, 6> v{0.1f, 0.9f, 0.3f, 1.0f, 0.06f, 0.5f};
  const auto c = home::chart_curve(v);
  auto point = [&](int i) {
    i = std::clamp(i, 0, 5);
    return std::array<double, 2>{6 + 276.0 * i / 5, 70 - 60.0 * v[size_t(i)]};
  };
  for (int j = 0; j < 5; ++j) {
    const auto p0 = point(j - 1), p1 = point(j), p2 = point(j + 1), p3 = point(j + 2);
    for (int axis = 0; axis < 2; ++axis) {
      const double t = 0.5;
      const double want = 0.5 * (2 * p1[axis] + (-p0[axis] + p2[axis]) * t +
                                 (2 * p0[axis] - 5 * p1[axis] + 4 * p2[axis] - p3[axis]) * t * t +
                                 (-p0[axis] + 3 * p1[axis] - 3 * p2[axis] + p3[axis]) * t * t * t);
      // Single-precision sums of values below 300: well within 1e-3 points.
      EXPECT_NEAR(c[size_t(24 * j + 12)][size_t(axis)], want, 1e-3) << j << " " << axis;
      EXPECT_NEAR(c[size_t(24 * j + 24)][size_t(axis)], p2[axis], 1e-3);
    }
  }

  const auto shape = home::chart_shape(v);
  ASSERT_EQ(shape.pieces.size(), 4u + 16u + 1u);  // grid, fade fills, line
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(shape.pieces[i].width, 1);
  float top = 80;
  for (const auto& p : c)
    top = std::min(top, p[1]);
  for (size_t j = 1; j <= 16; ++j) {
    const auto& fill = shape.pieces[3 + j];
    EXPECT_EQ(fill.kind, quon::element::Piece::Kind::Fill);
    // 1 - 2^(-1/16), which the page writes to six decimals.
    EXPECT_NEAR(fill.colour.a, 1 - std::pow(2.0, -1.0 / 16), 1e-6);
    float lowest = 0;
    for (const auto& p : fill.points)
      lowest = std::max(lowest, p[1]);
    EXPECT_NEAR(lowest, top + (80 - top) * float(j) / 17, 1e-3f);  // clipped at its line
  }
  const auto& line = shape.pieces.back();
  EXPECT_EQ(line.width, 2.25f);
  EXPECT_FALSE(line.closed);
  EXPECT_EQ(line.points, c);
}

TEST(Greeting, KeyChipsAndEmphasisedWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(home::keycap_labels("Right Ctrl"), V{"Right Control"});
  EXPECT_EQ(home::keycap_labels("Ctrl + Shift + Space"), (V{"Control", "Shift", "Espaço"}));
  EXPECT_EQ(home::keycap_labels(""), V{""});

  const auto words = home::word_label_rows(1, "Use  e-mails, email\tmensagens! documentos");
  ASSERT_EQ(words.size(), 5u);
  const std::pair<std::string_view, bool> want[] = {{"Use", false},
                                                    {"e-mails,", true},
                                                    {"email", false},
                                                    {"mensagens!", true},
                                                    {"documentos", true}};
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text->content, want[i].first);
    EXPECT_EQ(words[i].text->font.weight, want[i].second ? 500 : 400) << i;
    EXPECT_FLOAT_EQ(words[i].text->font.size, 15);
    EXPECT_FLOAT_EQ(words[i].text->font.line_height, 24.4f);
  }

  Home model;
  model.hotkey_label = "Ctrl + K";
  const El page = home::view(model, 560);
  const El* hero = find(page, "hero");
  ASSERT_TRUE(hero);
  const auto t = texts(*hero);
  ASSERT_GE(t.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 6),
            (V{"Segure", "Control", "+", "K", "para", "ditar."}));
  model.toggle = true;
  const auto toggled = texts(*find(home::view(model, 560), "hero"));
  EXPECT_EQ(toggled[0], "Pressione");
  EXPECT_EQ(toggled[6], "O");
  EXPECT_EQ(toggled[8], "liga");
}

TEST(StatisticTexts, LoadingNoStatsAndLoaded) {
  using V = std::vector<std::string>;
  Home model;
  model.loading = true;
  El page = home::view(model, std::nullopt);
  EXPECT_EQ(texts(*find(page, "m-time")), (V{"Tempo salvo", "…", "Calculando…"}));
  EXPECT_EQ(texts(*find(page, "m-wpm")), (V{"Velocidade de ditado", "…", "Calculando…"}));
  EXPECT_TRUE(find_text(*find(page, "week"), "…"));
  EXPECT_TRUE(find_text(*find(page, "recent"), "Carregando histórico…"));

  model.loading = false;
  model.minutes_saved = 99;  // totals without weeks: a failed load, shown as no statistics
  page = home::view(model, std::nullopt);
  EXPECT_EQ(texts(*find(page, "m-time")),
            (V{"Tempo salvo", "0 s", "Continue ditando para ver o ganho."}));
  EXPECT_EQ(texts(*find(page, "m-wpm")),
            (V{"Velocidade de ditado", "—", "Dite um pouco para medir a velocidade."}));
  EXPECT_TRUE(find_text(*find(page, "week"), "0 s no total"));
  EXPECT_TRUE(find_text(*find(page, "recent"),
                        "Ainda não há ditados salvos neste computador. O histórico fica só "
                        "localmente."));

  struct Case {
    double saved, wpm, factor;
    V time, speed;
  };
  const Case cases[] = {
      {3,
       131.5,
       3.29,
       {"3 min", "Já somando no dia a dia."},
       {"132 ppm", "~3,3× mais rápido que digitar"}},
      {0.2,
       0.4,
       1.05,
       {"12 s", "Continue ditando para ver o ganho."},
       {"0 ppm", "Perto da velocidade de digitar"}},
      {19,
       40,
       1,
       {"19 min", "Bom começo — vai acumulando."},
       {"40 ppm", "Perto da velocidade de digitar"}},
      {44.9,
       41,
       1.1,
       {"44 min", "Já dá pra fazer um almoço!"},
       {"41 ppm", "~1,1× mais rápido que digitar"}},
      {119,
       55,
       2,
       {"1 h 59 min", "Quase um filme curto de tempo."},
       {"55 ppm", "~2,0× mais rápido que digitar"}},
      {kNaN, kNaN, kNaN, {"0 s", "Horas a menos no teclado."}, {"—", ""}},
      {1e300, kInf, kInf, {"0 s", "Horas a menos no teclado."}, {"—", ""}},
  };
  for (const Case& c : cases) {
    model.weeks = std::vector<double>{1, 2};
    model.six_week_minutes = 125;
    model.minutes_saved = c.saved;
    model.words_per_minute = c.wpm;
    model.speed_factor = c.factor;
    page = home::view(model, 700);
    V time = texts(*find(page, "m-time")), speed = texts(*find(page, "m-wpm"));
    EXPECT_EQ(V(time.begin() + 1, time.end()), c.time) << c.saved;
    EXPECT_EQ(V(speed.begin() + 1, speed.end()), c.speed) << c.wpm;
    EXPECT_TRUE(find_text(*find(page, "week"), "2 h 5 min no total"));
  }
}

TEST(Load, RowsTimesAndAFailureKeepsTheTotals) {
  PinnedZone zone("UTC0");
  Home model;
  model.loading = true;
  shell::HomeData data;
  for (const auto& [text, at] : {std::pair{"olá", "1700000000"}, {"tchau", "quebrado"}}) {
    api::HistoryEntry e;
    e.text = text;
    e.created_at = at;
    data.recent.push_back(e);
  }
  data.stats.weekly_minutes = {1, 2, 3, 4, 5, 6.5};
  data.stats.minutes_saved = 7;
  data.stats.words_per_minute = 120;
  data.stats.speed_factor = 3;
  data.stats.total_seconds = 99999;  // not the pill's total: that is the six weeks' sum
  model.on_loaded(data);
  EXPECT_FALSE(model.loading);
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[0].text, "olá");
  EXPECT_EQ(model.rows[0].time, "14 de nov., 22:13");
  EXPECT_EQ(model.rows[1].time, "quebrado");
  EXPECT_EQ(model.weeks, (std::vector<double>{1, 2, 3, 4, 5, 6.5}));
  EXPECT_EQ(model.six_week_minutes, 21.5);

  model.loading = true;
  model.on_loaded(std::unexpected(std::string("disco cheio")));
  EXPECT_FALSE(model.loading);
  EXPECT_TRUE(model.rows.empty());
  EXPECT_FALSE(model.weeks);
  EXPECT_EQ(model.minutes_saved, 7);
  EXPECT_EQ(model.words_per_minute, 120);
  EXPECT_EQ(model.speed_factor, 3);
  EXPECT_EQ(model.six_week_minutes, 21.5);
}

// The row's pressable part: the element under "tr{i}" with the press handler.
const El& content(const El& row) {
  for (const El& c : row.children_)
    if (c.handlers && c.handlers->on_press) return c;
  ADD_FAILURE() << "no pressable part";
  return row;
}

TEST(TranscriptRow, DividerBadgeAndCopy) {
  testing::Rig rig;
  State& s = rig.state;
  s.home.rows = {
      {"primeiro texto", "01 de jan., 10:00"}, {"segundo", "t1"}, {"c", "t2"}, {"quarto", "t3"}};
  const El first = home::transcript_row(s.home, 0, s.home.rows[0]);
  const El fourth = home::transcript_row(s.home, 3, s.home.rows[3]);
  EXPECT_EQ(first.key_, "tr0");
  EXPECT_EQ(fourth.key_, "tr3");
  EXPECT_FALSE(first.children_[0].text);
  EXPECT_EQ(first.children_[0].children_.size(), 0u);
  EXPECT_EQ(fourth.children_[0].fill, widgets::palette::white(0.08f));  // the divider above
  EXPECT_TRUE(find_text(first, "01 de jan., 10:00"));

  s.now = 40;
  Tx tx;
  content(first).handlers->on_press(States::of(s), tx);
  ASSERT_TRUE(tx.rich_copy);
  EXPECT_EQ(tx.rich_copy->content.view(), "primeiro texto");
  EXPECT_FALSE(tx.rich_copy->content.html);
  EXPECT_EQ(s.home.copied, 0u);
  EXPECT_EQ(s.home.copied_at, 40);
  ASSERT_EQ(tx.wakes.size(), 1u);
  EXPECT_EQ(tx.wakes[0].secs, 2u);
  EXPECT_EQ(tx.wakes[0].nanos, 100'000'000u);
  const El shown = home::transcript_row(s.home, 0, s.home.rows[0]);
  EXPECT_TRUE(find_text(shown, "Copiado!"));
  EXPECT_FALSE(find_text(shown, "01 de jan., 10:00"));

  s.now = 41;  // within the badge's time: it moves
  content(fourth).handlers->on_press(States::of(s), tx);
  EXPECT_EQ(s.home.copied, 3u);
  EXPECT_EQ(s.home.copied_at, 41);
  EXPECT_FALSE(find_text(home::transcript_row(s.home, 0, s.home.rows[0]), "Copiado!"));
  EXPECT_TRUE(find_text(home::transcript_row(s.home, 3, s.home.rows[3]), "Copiado!"));
}

}  // namespace home_test
}  // namespace vorlane::views
