// 1,000 paragraphs of mixed text laid out cold (empty cache) and warm, with HarfBuzz's share,
// and cold layout beside raw HarfBuzz shaping of the same runs (warm font caches on both sides).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "quon/text/fixed_26_6.h"
#include "quon/text/font_collection.h"
#include "quon/text/text_system.h"

namespace quon::text {
namespace {

std::vector<std::string> paragraphs() {
  const char* pieces[] = {
      "Olá, tudo bem? A reunião de amanhã foi remarcada para as 14h30.",
      "The quick brown fox jumps over the lazy dog; office affine fluffy.",
      "Ações, coração, exceção e não: acentuação do português brasileiro.",
      "Emoji \U0001F600 e símbolos \u2764 no meio do texto, 1.234,56 reais.",
      "Привет, мир! Γειά σου κόσμε. naïve café résumé Ærøskøbing.",
      "Versão 2.7 — atualização disponível; reinicie para concluir a instalação.",
  };
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) {
    std::string p = std::to_string(i) + ". ";
    for (int k = 0; k < 3; ++k) {
      p += pieces[(i + k * 5) % 6];
      p += ' ';
    }
    out.push_back(std::move(p));
  }
  return out;
}

TextSystem& system() {
  static TextSystem ts({}, "Inter", "ui-monospace", TextSystemOptions{.system_fallback = false});
  return ts;
}

void run(benchmark::State& state, bool warm) {
  static const auto texts = paragraphs();
  TextSystem& ts = system();
  Font font;
  LayoutRequest r;
  r.font = &font;
  r.scale = 2;
  r.max_width = 600;
  r.has_limit = true;
  r.wrap = true;
  auto lay_all = [&] {
    for (const std::string& t : texts) {
      r.text = t;
      benchmark::DoNotOptimize(ts.layout_cached(r));
    }
  };
  ts.caches().clear();
  if (warm) lay_all();
  uint64_t shape_before = ts.shape_stats().shape_ns;
  uint64_t total_ns = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      ts.caches().clear();
      state.ResumeTiming();
    }
    auto t0 = std::chrono::steady_clock::now();
    lay_all();
    total_ns += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count());
  }
  double per_paragraph_us = total_ns / 1e3 / (state.iterations() * double(texts.size()));
  double shape = double(ts.shape_stats().shape_ns - shape_before);
  state.counters["us_per_paragraph"] = per_paragraph_us;
  state.counters["harfbuzz_share"] = total_ns ? shape / double(total_ns) : 0;
  state.SetItemsProcessed(state.iterations() * int64_t(texts.size()));
}

void BM_LayoutColdThousandParagraphs(benchmark::State& state) {
  run(state, false);
}
void BM_LayoutWarmThousandParagraphs(benchmark::State& state) {
  run(state, true);
}

// One shaping call of a layout: the item's bytes with the same context the layout gives
// HarfBuzz (up to 64 bytes either side within the paragraph).
struct RawRun {
  size_t text = 0;
  uint32_t start = 0, end = 0;
  uint16_t face = 0;
  float size_px = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

hb_script_t first_strong_script(std::string_view s) {
  hb_buffer_t* b = hb_buffer_create();
  hb_buffer_add_utf8(b, s.data(), static_cast<int>(s.size()), 0, -1);
  hb_buffer_guess_segment_properties(b);
  const hb_script_t script = hb_buffer_get_script(b);
  hb_buffer_destroy(b);
  return script;
}

// The layout's runs joined back across line ends into the shaped items: neighbours of one face,
// size and script.
std::vector<RawRun> raw_runs(TextSystem& ts, LayoutRequest& r,
                             const std::vector<std::string>& texts) {
  std::vector<RawRun> runs;
  for (size_t t = 0; t < texts.size(); ++t) {
    r.text = texts[t];
    const auto layout = ts.layout_cached(r);
    bool open = false;
    for (const LayoutRun& run : layout->runs) {
      if (run.inline_box) continue;
      const std::string_view piece =
          std::string_view(texts[t]).substr(run.start, run.end - run.start);
      const hb_script_t script = first_strong_script(piece);
      RawRun& last = runs.back();
      if (open && last.text == t && last.end == run.start && last.face == run.face &&
          last.size_px == run.size_px && last.script == script) {
        last.end = run.end;
        continue;
      }
      runs.push_back({t, run.start, run.end, run.face, run.size_px, script});
      open = true;
    }
  }
  return runs;
}

// Cold layout (empty layout cache) and raw shaping of the same runs, interleaved in every
// iteration; `layout_over_shaping` is the ratio of the two times.
void BM_LayoutOverRawShaping(benchmark::State& state) {
  static const auto texts = paragraphs();
  TextSystem& ts = system();
  Font font;
  LayoutRequest r;
  r.font = &font;
  r.scale = 2;
  r.max_width = 600;
  r.has_limit = true;
  r.wrap = true;
  ts.caches().clear();
  const std::vector<RawRun> runs = raw_runs(ts, r, texts);
  hb_buffer_t* buffer = hb_buffer_create();
  auto shape_all = [&] {
    for (const RawRun& run : runs) {
      const std::string& text = texts[run.text];
      uint32_t a = run.start, b = run.end;
      while (a > 0 && text[a - 1] != '\n' && run.start - a < 64)
        --a;
      while (b < text.size() && text[b] != '\n' && b - run.end < 64)
        ++b;
      while (a < run.start && (static_cast<uint8_t>(text[a]) & 0xC0) == 0x80)
        ++a;
      while (b > run.end && b < text.size() && (static_cast<uint8_t>(text[b]) & 0xC0) == 0x80)
        --b;
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, text.data() + a, static_cast<int>(b - a), run.start - a,
                         static_cast<int>(run.end - run.start));
      hb_buffer_set_script(buffer, run.script);
      hb_buffer_set_direction(buffer,
                              hb_script_get_horizontal_direction(run.script) == HB_DIRECTION_RTL
                                  ? HB_DIRECTION_RTL
                                  : HB_DIRECTION_LTR);
      hb_buffer_set_language(buffer, hb_language_get_default());
      hb_font_t* f = ts.fonts().face(run.face).hb();
      const int scale = to_26_6(run.size_px);
      hb_font_set_scale(f, scale, scale);
      hb_shape(f, buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
  };
  auto lay_all = [&] {
    for (const std::string& t : texts) {
      r.text = t;
      benchmark::DoNotOptimize(ts.layout_cached(r));
    }
  };
  shape_all();
  uint64_t layout_ns = 0, shaping_ns = 0;
  auto since = [](auto t0) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
            .count());
  };
  for (auto _ : state) {
    state.PauseTiming();
    ts.caches().clear();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    lay_all();
    layout_ns += since(t0);
    t0 = std::chrono::steady_clock::now();
    shape_all();
    shaping_ns += since(t0);
  }
  hb_buffer_destroy(buffer);
  const double n = double(state.iterations()) * double(texts.size());
  state.counters["layout_us_per_paragraph"] = double(layout_ns) / 1e3 / n;
  state.counters["shaping_us_per_paragraph"] = double(shaping_ns) / 1e3 / n;
  state.counters["shape_calls_per_paragraph"] = double(runs.size()) / double(texts.size());
  state.counters["layout_over_shaping"] = shaping_ns ? double(layout_ns) / double(shaping_ns) : 0;
}

BENCHMARK(BM_LayoutColdThousandParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutOverRawShaping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutWarmThousandParagraphs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::text
