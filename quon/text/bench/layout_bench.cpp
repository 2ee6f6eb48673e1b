// 1,000 paragraphs of mixed text laid out cold (empty cache) and warm, with HarfBuzz's share,
// and cold layout beside raw HarfBuzz shaping of the same runs (warm font caches on both sides).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

bool neutral(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// The layout's runs joined back across line ends into the shaped items: neighbours of one face
// and size whose scripts agree. An item's script is its first strong script, else the last
// strong script before it in the paragraph; a neutral character never starts an item.
std::vector<RawRun> raw_runs(TextSystem& ts, LayoutRequest& r,
                             const std::vector<std::string>& texts) {
  std::vector<RawRun> runs;
  hb_buffer_t* chars = hb_buffer_create();
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  for (size_t t = 0; t < texts.size(); ++t) {
    r.text = texts[t];
    const auto layout = ts.layout_cached(r);
    const size_t first = runs.size();
    hb_script_t pending = HB_SCRIPT_COMMON;
    for (const LayoutRun& run : layout->runs) {
      if (run.inline_box) continue;
      hb_buffer_clear_contents(chars);
      hb_buffer_add_utf8(chars, texts[t].data() + run.start, static_cast<int>(run.end - run.start),
                         0, -1);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(chars, &n);
      if (n == 0) continue;
      const bool joins = runs.size() > first && runs.back().end == run.start &&
                         runs.back().face == run.face && runs.back().size_px == run.size_px;
      bool open = false;
      for (unsigned k = 0; k < n; ++k) {
        const hb_script_t script = hb_unicode_script(ufuncs, info[k].codepoint);
        if (!open) {
          const bool same = joins && (neutral(script) || runs.back().script == script ||
                                      runs.back().script == HB_SCRIPT_COMMON);
          if (!same) {
            runs.push_back(
                {t, run.start, run.end, run.face, run.size_px, neutral(script) ? pending : script});
          }
          open = true;
        }
        if (!neutral(script)) runs.back().script = pending = script;
      }
      runs.back().end = run.end;
    }
  }
  hb_buffer_destroy(chars);
  return runs;
}

// What a pass shaped: calls, glyphs, and sums of their ids, clusters and advances (26.6).
struct Shaped {
  uint64_t calls = 0, glyphs = 0, ids = 0, clusters = 0;
  int64_t advances = 0;
  bool operator==(const Shaped&) const = default;
};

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
  auto shape_all = [&](Shaped* tally) {
    for (const RawRun& run : runs) {
      const std::string& text = texts[run.text];
      uint32_t a = run.start, b = run.end;
      while (a > 0 && text[a - 1] != '\n' && text[a - 1] != '\r' && run.start - a < 64)
        --a;
      while (b < text.size() && text[b] != '\n' && text[b] != '\r' && b - run.end < 64)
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
      if (!tally) continue;
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      ++tally->calls;
      for (unsigned g = 0; g < n; ++g) {
        ++tally->glyphs;
        tally->ids += info[g].codepoint;
        tally->clusters += a + info[g].cluster;
        tally->advances += pos[g].x_advance;
      }
    }
  };
  auto lay_all = [&] {
    for (const std::string& t : texts) {
      r.text = t;
      benchmark::DoNotOptimize(ts.layout_cached(r));
    }
  };
  // Both sides must shape the same runs into the same glyphs.
  Shaped laid, peer;
  ts.caches().clear();
  const uint64_t calls_before = ts.shape_stats().shape_calls;
  for (const std::string& t : texts) {
    r.text = t;
    for (const LayoutGlyph& g : ts.layout_cached(r)->glyphs) {
      ++laid.glyphs;
      laid.ids += g.id;
      laid.clusters += g.cluster;
      laid.advances += std::llround(g.advance * 64);
    }
  }
  laid.calls = ts.shape_stats().shape_calls - calls_before;
  shape_all(&peer);
  if (!(laid == peer)) {
    hb_buffer_destroy(buffer);
    state.SkipWithError("raw shaping does not shape what the layout shapes");
    return;
  }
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
    shape_all(nullptr);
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
