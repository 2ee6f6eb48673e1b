// The home page: the model's load, the page's texts and chart, the recent rows and the view.
#include "apps/desktop/views/home.h"

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <numbers>
#include <utility>

#include "apps/desktop/shell/requests.h"
#include "apps/desktop/views/capture.h"
#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/flex.h"
#include "apps/desktop/widgets/widgets.h"
#include "base/unicode.h"
#include "base/unicode_char.h"
#include "quon/clipboard/content.h"
#include "quon/element/color.h"
#include "quon/element/handlers.h"
#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/element/visual.h"

namespace vorlane::views {

void Home::on_loaded(const shell::Result<shell::HomeData>& data) {
  loading = false;
  rows.clear();
  weeks.reset();
  if (!data) return;
  for (const api::HistoryEntry& e : data->recent)
    rows.push_back({e.text, home::format_history_time(e.created_at)});
  const api::HistoryStats& s = data->stats;
  weeks.emplace(s.weekly_minutes.begin(), s.weekly_minutes.end());
  minutes_saved = s.minutes_saved;
  words_per_minute = s.words_per_minute;
  speed_factor = s.speed_factor;
  six_week_minutes = 0;
  for (double m : s.weekly_minutes)
    six_week_minutes += m;
}

void Home::load(const shell::Services& services) {
  loading = true;
  shell::requests::load_home(services);
}

namespace home {

namespace {

namespace el = quon::element::el;
namespace engine = quon::layout::engine;
namespace flex = widgets::flex;
namespace palette = widgets::palette;
using quon::element::Color;
using quon::element::Point;
using quon::element::Shape;
using quon::element::Tx;
using widgets::El;

// Seconds of the hero text's spring: a word that rewraps travels up to the card's width.
constexpr float kRewrapSpring = 0.5f;

// 2^63: the first double that no 64-bit signed integer holds.
constexpr double kInt64End = 9223372036854775808.0;

constexpr std::array<std::string_view, 12> kMonths{"jan.", "fev.", "mar.", "abr.", "mai.", "jun.",
                                                   "jul.", "ago.", "set.", "out.", "nov.", "dez."};

void replace_points(std::string& s) {
  std::ranges::replace(s, '.', ',');
}

El text(std::string_view s, const quon::text::Font& f, Color c) {
  return el::text(s).font(f).color(c);
}

El items_start(El e) {
  e.style.modify_cold(
      [](engine::Style& s) { s.align_items = engine::Alignment{engine::Align::Start}; });
  return e;
}

// A gradient pointing right (the angle π/2): position 0 on the left edge, 1 on the right.
El rightward_gradient(El e, std::span<const quon::element::GradientStop> stops) {
  quon::element::GradientKind kind;
  kind.tag = quon::element::GradientKind::kLinear;
  kind.values[0] = std::numbers::pi_v<float> / 2;
  if (auto g = el::normalize_gradient_stops(kind, stops))
    e.visual_mut().gradient_stops = std::make_unique<quon::element::Gradient>(std::move(*g));
  return e;
}

// The UTC day of the month, month (0 to 11), hour and minute of seconds since the epoch.
std::array<int, 4> utc_fields(int64_t secs) {
  int64_t days = secs / 86400;
  int64_t tod = secs % 86400;
  if (tod < 0) {
    tod += 86400;
    days -= 1;
  }
  // Days to a civil date, counted in 400-year eras from 0000-03-01.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = int(doy - (153 * mp + 2) / 5 + 1);
  const int month = int(mp < 10 ? mp + 2 : mp - 10);
  return {day, month, int(tod / 3600), int(tod % 3600 / 60)};
}

std::string minutes_text(double m) {
  if (m < 0.5) return "Continue ditando para ver o ganho.";
  if (m < 5) return "Já somando no dia a dia.";
  if (m < 20) return "Bom começo — vai acumulando.";
  if (m < 45) return "Já dá pra fazer um almoço!";
  if (m < 120) return "Quase um filme curto de tempo.";
  return "Horas a menos no teclado.";
}

// Point i of the chart's six values.
Point chart_point(const std::array<float, 6>& v, int i) {
  i = std::clamp(i, 0, 5);
  return {6 + 276 * float(i) / 5, 70 - 60 * v[size_t(i)]};
}

// The polygon's part at or above the horizontal line y = limit.
std::vector<Point> clip_above(const std::vector<Point>& poly, float limit) {
  std::vector<Point> out;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point a = poly[i];
    const Point b = poly[(i + 1) % poly.size()];
    const bool a_in = a[1] <= limit, b_in = b[1] <= limit;
    if (a_in) out.push_back(a);
    if (a_in != b_in) {
      const float t = (limit - a[1]) / (b[1] - a[1]);
      out.push_back({a[0] + (b[0] - a[0]) * t, limit});
    }
  }
  return out;
}

El statistic_tile(std::string_view key, std::string_view label, std::string value,
                  std::string explanation, float s) {
  const float value_size = 20 + 4 * s;
  return el::col()
      .key(key)
      .grow(1)
      .min_w(0)
      .gap(2 * s + 4)
      .px(2 * s + 12)
      .pt(2 * s + 10)
      .pb(3 * s + 12)
      .rounded(4 * s + 22)
      .bg(palette::card())
      .child(text(label, flex::font(10.5f + 0.5f * s, 500, 20), palette::text_muted()))
      .child(el::col()
                 .child(text(value, flex::font(value_size, 600, 27 + 5 * s, -0.025f * value_size),
                             palette::text()))
                 .child(el::row().h(2))
                 .child(text(explanation, flex::font(12.5f + 1.5f * s, 400, 17 + 2.25f * s),
                             palette::text_muted())
                            .wrap()));
}

El hero_card(const Home& model, float s) {
  const float title_size = 22 + 8.4f * s;
  const quon::text::Font title = flex::font(title_size, 600, 28 + 10 * s, -0.025f * title_size);
  const Color white = palette::white(1);
  std::vector<El> heading;
  heading.push_back(text(model.toggle ? "Pressione" : "Segure", title, white));
  const std::vector<std::string> keys = keycap_labels(model.hotkey_label);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) heading.push_back(text("+", title, palette::white(0.45f)));
    heading.push_back(flex::items_center(el::row())
                          .mx(s + 3)
                          .px(2 * s + 6)
                          .py(2)
                          .rounded(2 * s + 8)
                          .border(palette::white(0.2f), 1)
                          .bg(palette::white(0.1f))
                          .child(text(keys[i], flex::font(16 + 5.9f * s, 500, 20 + 7 * s), white)));
  }
  heading.push_back(text("para", title, white));
  heading.push_back(text("ditar.", title, white));

  const std::string sentence =
      std::string(model.toggle
                      ? "O Vorlane liga na primeira pressão e encerra na próxima."
                      : "O Vorlane começa enquanto você segura o atalho e para assim que solta.") +
      " Experimente em e-mail, mensagens, documentos ou em qualquer outro lugar.";

  El picture = el::col().absolute(0, 0).w_full().h_full().rounded(28).alpha(0.9f);
  if (model.picture) picture = std::move(picture).pixels_fit(model.picture->pixels(), 1);
  const quon::element::GradientStop shade_stops[] = {{0, Color{0, 0, 0, 1}},
                                                     {0.25f, Color{0, 0, 0, 1}},
                                                     {0.55f, Color{0, 0, 0, 0.88f}},
                                                     {1, Color{0, 0, 0, 0.25f}}};
  El shade =
      rightward_gradient(el::col().absolute(0, 0).w_full().h_full().rounded(28), shade_stops);

  // The words rewrap whenever the width changes the size factor, first on the frame after
  // launch, once the panel's width is known: a slower spring sets them off gently instead of
  // flinging them across the card.
  El content = el::col()
                   .spring(kRewrapSpring, 0)
                   .max_w(576)
                   .gap(6 * s + 14)
                   .px(16 * s + 24)
                   .py(14 * s + 26)
                   .child(flex::wrapping(flex::items_center(el::row()).gaps(0, 2 * s + 5))
                              .children(std::move(heading)))
                   .child(flex::wrapping(el::row().gaps(0, 0.6f * s + 3.6f))
                              .children(word_label_rows(s, sentence)));
  return flex::content_center(el::col())
      .key("hero")
      .grow(1)
      .min_w(0)
      .min_h(40 * s + 220)
      .rounded(28)
      .clip_rounded(28)
      .bg(palette::card())
      .child(std::move(picture))
      .child(std::move(shade))
      .child(std::move(content));
}

El weeks_card(const Home& model) {
  const std::array<float, 6> values =
      model.weeks ? normalize_week(*model.weeks) : normalize_week({});
  const std::string total =
      model.loading ? "…" : format_duration(model.weeks ? model.six_week_minutes : 0) + " no total";
  El header = items_start(flex::space_between(el::row()))
                  .child(text("Últimas semanas", flex::font(11, 500, 20), palette::text_muted()))
                  .child(flex::items_center(el::row())
                             .h(20)
                             .px(8)
                             .rounded(10)
                             .bg(palette::control())
                             .child(text(total, flex::font(10, 500, 16), palette::text())));
  return el::col()
      .key("week")
      .gap(8)
      .px(14)
      .py(12)
      .rounded(26)
      .bg(palette::card())
      .child(std::move(header))
      .child(el::canvas(chart_shape(values)).key("chart").w_full().h(80));
}

El recent_card(const Home& model) {
  const quon::text::Font body = flex::font(14, 400, 20);
  auto message = [&](std::string_view m) {
    return el::col().px(24).py(24).child(text(m, body, palette::text_muted()).wrap());
  };
  El list;
  if (model.loading) {
    list = message("Carregando histórico…");
  } else if (!model.rows.empty()) {
    list = el::col().mx(24).pb(4);
    for (size_t i = 0; i < model.rows.size(); ++i)
      list =
          std::move(list).child(el::memo(fmt::format("tr{}", i), recent_row, i, model.rows[i].text,
                                         model.rows[i].time, model.copied == i));
  } else {
    list = message("Ainda não há ditados salvos neste computador. O histórico fica só localmente.");
  }
  return el::col()
      .key("recent")
      .gap(8)
      .rounded(18)
      .clip_rounded(18)
      .bg(palette::card())
      .child(
          el::col()
              .gap(4)
              .px(24)
              .pt(20)
              .pb(8)
              .child(text("Últimas transcrições", flex::font(18, 600, 28, -0.45f), palette::text()))
              .child(text("As 5 mais recentes neste computador — toque para copiar.", body,
                          palette::text_muted())))
      .child(std::move(list));
}

}  // namespace

std::array<float, 6> normalize_week(std::span<const double> weeks) {
  std::array<double, 6> six{};
  const size_t n = std::min<size_t>(weeks.size(), 6);
  std::copy(weeks.end() - std::ptrdiff_t(n), weeks.end(), six.end() - std::ptrdiff_t(n));
  double max = 0;
  for (double v : six)
    if (v > max) max = v;  // NaN never compares above
  std::array<float, 6> out;
  if (max <= 0) {
    out.fill(0.08f);
    return out;
  }
  for (size_t i = 0; i < 6; ++i) {
    const double r = six[i] / max;
    out[i] = float(r > 0.06 ? r : 0.06);  // NaN gives 0.06
  }
  return out;
}

std::string speed_blurb(double factor) {
  if (factor <= 0) return "Dite um pouco para medir a velocidade.";
  if (factor < 1.1) return "Perto da velocidade de digitar";
  // A NaN or infinite factor measures nothing.
  if (!std::isfinite(factor)) return "";
  std::string out = fmt::format("~{:.1f}", factor);
  replace_points(out);
  return out + "× mais rápido que digitar";
}

std::string format_duration(double minutes) {
  // Beyond 2^63 hours there is no whole count to show; such a value counts as unreadable.
  if (!std::isfinite(minutes) || minutes / 60 >= kInt64End) minutes = 0;
  if (minutes < 1) {
    const double secs = std::round(minutes * 60);
    if (secs < 1) return "0 s";
    return fmt::format("{} s", int64_t(secs));
  }
  if (minutes < 60) {
    const double w = std::floor(minutes);
    if (w < 10 && minutes - w >= 0.25) {
      std::string out = fmt::format("{:.1f}", minutes);
      replace_points(out);
      return out + " min";
    }
    return fmt::format("{} min", int64_t(w));
  }
  int64_t h = int64_t(std::floor(minutes / 60));
  int64_t m = int64_t(std::round(std::fmod(minutes, 60)));
  if (m == 60) {
    h += 1;
    m = 0;
  }
  if (m != 0) return fmt::format("{} h {} min", h, m);
  return fmt::format("{} h", h);
}

std::string format_history_time(std::string_view created_at) {
  if (created_at.empty()) return "—";
  const std::string_view t = base::trim(created_at);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Whole seconds must fit a 64-bit count: a larger time ("1e300") is as unreadable as text.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value) ||
      value <= 1e9 || value >= kInt64End)
    return std::string(created_at);
  const int64_t secs = int64_t(value);
  std::array<int, 4> f;  // day of the month, month, hour, minute
  std::tm local{};
  const std::time_t when = std::time_t(secs);
  if (localtime_r(&when, &local))
    f = {local.tm_mday, std::clamp(local.tm_mon, 0, 11), local.tm_hour, local.tm_min};
  else
    f = utc_fields(secs);
  return fmt::format("{:02} de {}, {:02}:{:02}", f[0], kMonths[size_t(f[1])], f[2], f[3]);
}

float size_factor(std::optional<float> width) {
  if (!width) return 1;
  return std::clamp((*width - 560) / 280, 0.0f, 1.0f);
}

El word_label_row(float t, std::string_view word) {
  const bool emphasised =
      word.starts_with("e-mail") || word.starts_with("mensagens") || word.starts_with("documentos");
  return el::text(word)
      .font(flex::font(13 + 2 * t, emphasised ? 500 : 400, 20.5f + 3.9f * t))
      .color(palette::white(emphasised ? 1 : 0.65f));
}

std::vector<El> word_label_rows(float t, std::string_view sentence) {
  std::vector<El> out;
  std::u32string word;
  auto flush = [&] {
    if (!word.empty()) out.push_back(word_label_row(t, base::encode_utf8(word)));
    word.clear();
  };
  for (char32_t c : base::decode_utf8(sentence)) {
    if (base::is_white_space(c))
      flush();
    else
      word.push_back(c);
  }
  flush();
  return out;
}

std::vector<std::string> keycap_labels(std::string_view hotkey) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = hotkey.find(" + ", start);
    out.push_back(capture::pretty_hotkey_label(hotkey.substr(start, at - start)));
    if (at == std::string_view::npos) break;
    start = at + 3;
  }
  return out;
}

std::vector<Point> chart_curve(const std::array<float, 6>& v) {
  std::vector<Point> out{chart_point(v, 0)};
  for (int j = 0; j < 5; ++j) {
    const Point p0 = chart_point(v, j), p1 = chart_point(v, j + 1);
    const Point pm = chart_point(v, j - 1), p2 = chart_point(v, j + 2);
    const Point c1{p0[0] + (p1[0] - pm[0]) / 6, p0[1] + (p1[1] - pm[1]) / 6};
    const Point c2{p1[0] - (p2[0] - p0[0]) / 6, p1[1] - (p2[1] - p0[1]) / 6};
    for (int k = 1; k <= 24; ++k) {
      const float t = float(k) / 24, u = 1 - t;
      const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out.push_back({a * p0[0] + b * c1[0] + c * c2[0] + d * p1[0],
                     a * p0[1] + b * c1[1] + c * c2[1] + d * p1[1]});
    }
  }
  return out;
}

Shape chart_shape(const std::array<float, 6>& values) {
  Shape shape;
  const Color grid = palette::at(palette::hairline(), palette::hairline().a * 0.45f);
  for (float y : {10.0f, 30.0f, 50.0f, 70.0f})
    shape = std::move(shape).line({6, y}, {282, y}, false, grid, 1);
  const std::vector<Point> curve = chart_curve(values);
  std::vector<Point> area = curve;
  area.push_back({curve.back()[0], 80});
  area.push_back({curve.front()[0], 80});
  float top = curve.front()[1];
  for (const Point& p : curve)
    top = std::min(top, p[1]);
  const Color fade = palette::at(palette::accent(), 0.042397f);
  for (int j = 1; j <= 16; ++j) {
    std::vector<Point> part = clip_above(area, top + (80 - top) * float(j) / 17);
    if (part.size() >= 3) shape = std::move(shape).fill(std::move(part), fade);
  }
  // An open stroke through every curve point.
  shape.pieces.push_back(quon::element::Piece{quon::element::Piece::Kind::Stroke, curve,
                                              palette::accent(), 2.25f, false, 0});
  return shape;
}

namespace {

El transcript_text(const std::string& words) {
  return el::col().grow(1).min_w(0).child(
      text(words, flex::font(14, 400, 22.75f), palette::text()).wrap());
}

}  // namespace

El recent_row(size_t index, const std::string& words, const std::string& time, bool copied) {
  El cell = flex::items_center(el::row()).w(128).h(32);
  if (copied) {
    const quon::element::GradientStop stops[] = {{0, palette::accent_top()},
                                                 {1, palette::accent_bottom()}};
    quon::element::GradientKind kind;
    kind.tag = quon::element::GradientKind::kLinear;
    kind.values[0] = std::numbers::pi_v<float>;  // 180 degrees: top to bottom
    El badge = flex::items_center(el::row()).rounded(100).px(10).py(4).child(
        text("Copiado!", flex::font(11, 500, 16), palette::text_on_accent()));
    if (auto g = el::normalize_gradient_stops(kind, stops))
      badge.visual_mut().gradient_stops = std::make_unique<quon::element::Gradient>(std::move(*g));
    cell = std::move(cell).child(std::move(badge));
  } else {
    cell = std::move(cell).child(text(time, flex::font(12, 400, 16), palette::text_muted()));
  }
  // The text is memoised by itself: a row that moves down the list keeps its text.
  El content = el::row()
                   .w_full()
                   .gap(16)
                   .py(16)
                   .hover_bg(palette::at(palette::control(), 0.3f))
                   .cursor_pointer()
                   .child(el::memo("recent-text/" + words, transcript_text, words))
                   .child(std::move(cell))
                   .on_press([index, copied = words](State& s, Tx& tx) {
                     tx.copy_rich(quon::clipboard::ClipboardContent::plain(copied));
                     s.home.copied = index;
                     s.home.copied_at = s.now;
                     tx.wake_after(2, 100'000'000);  // when the badge is due to go
                   });
  content = widgets::keys::control(std::move(content).key(fmt::format("tr{}-copy", index)));
  El above = index == 0 ? el::col().h(0) : widgets::divider(palette::white(0.08f));
  return el::col()
      .key(fmt::format("tr{}", index))
      .w_full()
      .child(std::move(above))
      .child(std::move(content));
}

El transcript_row(const Home& model, size_t index, const Home::Row& row) {
  return recent_row(index, row.text, row.time, model.copied == index);
}

El view(const Home& model, std::optional<float> width) {
  const float s = size_factor(width);
  const bool stats = model.weeks.has_value();
  std::string time_value = "…", time_text = "Calculando…";
  std::string speed_value = "…", speed_text = "Calculando…";
  if (!model.loading) {
    const double m = stats ? model.minutes_saved : 0;
    time_value = format_duration(m);
    time_text = minutes_text(m);
    const double w = stats ? model.words_per_minute : 0;
    // A speed beyond any whole count shows as no speed.
    speed_value = w > 0 && w < kInt64End ? fmt::format("{} ppm", int64_t(std::round(w))) : "—";
    speed_text = speed_blurb(stats ? model.speed_factor : 0);
  }
  El tiles = el::row()
                 .gap(10)
                 .child(statistic_tile("m-time", "Tempo salvo", std::move(time_value),
                                       std::move(time_text), s))
                 .child(statistic_tile("m-wpm", "Velocidade de ditado", std::move(speed_value),
                                       std::move(speed_text), s));
  El stats_column =
      el::col().w(52 * s + 268).gap(10).child(std::move(tiles)).child(weeks_card(model));
  El top = el::row()
               .w_full()
               .gap(10 * s + 14)
               .child(el::col().grow(1).min_w(0).child(hero_card(model, s)))
               .child(std::move(stats_column));
  return el::col()
      .key("home")
      .w_full()
      .gap(24)
      .py(8)
      .child(std::move(top))
      .child(recent_card(model));
}

}  // namespace home

}  // namespace vorlane::views
