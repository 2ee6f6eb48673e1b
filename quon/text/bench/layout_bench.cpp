// 1,000 paragraphs of mixed text laid out cold (empty cache) and warm, with HarfBuzz's share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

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

BENCHMARK(BM_LayoutColdThousandParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutWarmThousandParagraphs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::text
