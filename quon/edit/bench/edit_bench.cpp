// Line-feed counting against a plain memchr loop over the same text, and one keystroke into a
// large rich text from the key to the recorded undo step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "quon/edit/text_edit.h"

namespace quon::edit {
namespace {

std::string lines_of(size_t bytes) {
  std::mt19937 rng(3);
  std::string text(bytes, 'x');
  for (char& c : text)
    c = rng() % 40 == 0 ? '\n' : char('a' + rng() % 26);
  return text;
}

void BM_CountNewlines(benchmark::State& state) {
  const std::string text = lines_of(8 << 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(count_newlines(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CountNewlines);

// The peer: memchr from one line feed to the next.
void BM_CountNewlinesMemchrPeer(benchmark::State& state) {
  const std::string text = lines_of(8 << 20);
  for (auto _ : state) {
    size_t count = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
      ++count;
      ++p;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CountNewlinesMemchrPeer);

// 100 KiB of rich text with 1,000 bold, italic and link marks, one character typed mid-way.
void BM_KeystrokeInRichText(benchmark::State& state) {
  std::string text = lines_of(100 << 10);
  std::vector<MarkRange> marks;
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t start = i * 100;
    marks.push_back(
        {{i % 3 == 2 ? uint8_t(model::kLinkMark) : uint8_t(i % 3), i % 3 == 2 ? "t" : ""},
         start,
         start + 50});
  }
  TextEdit base = TextEdit::from_parts(std::move(text), std::move(marks), {});
  base.line_mode = LineMode::MultiLine;
  base.set_caret(50'025);
  const KeyEvent key = KeyEvent::text("q");
  for (auto _ : state) {
    state.PauseTiming();
    TextEdit e = base;
    state.ResumeTiming();
    e.key(key, nullptr);
    benchmark::DoNotOptimize(e.history->undo.size());
  }
}
BENCHMARK(BM_KeystrokeInRichText);

}  // namespace
}  // namespace quon::edit
