// A copy-and-paste round trip of 1 MiB of rich text with 1,000 pills through the in-memory
// clipboard (export, write with pill tracking, rich read with the sanitiser and own check,
// paste with pills), beside its peer: importing the same HTML once, which any paste of it
// must do. And the worker left idle: its thread's context switches over the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "quon/clipboard/memory.h"
#include "quon/clipboard/native.h"
#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"

namespace quon::clipboard {
namespace {

// About 1 MiB of text in paragraphs, with a pill every 1 KiB and some bold words.
edit::TextEdit rich_source() {
  std::string html;
  const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
  for (int p = 0; p < 1000; ++p) {
    html += "<p>";
    while (html.size() % 1024 < 960)
      html += words;
    html += "<strong>bold</strong> <span data-pill=\"p" + std::to_string(p) + "\">Pill " +
            std::to_string(p) + "</span></p>";
  }
  edit::TextEdit e = edit::TextEdit::from_html(html);
  e.set_selection(0, e.text.size());
  return e;
}

void BM_CopyPasteRoundTrip(benchmark::State& state) {
  const edit::TextEdit source = rich_source();
  size_t pills = 0;
  for (auto _ : state) {
    auto memory = std::make_shared<Memory>();
    MemoryClipboard clip(memory);
    ClipboardContent copy =
        ClipboardContent::plain(source.selected()).with_html(source.selected_html());
    clip.handle({Request::Write{{std::move(copy), std::nullopt, nullptr}, nullptr, nullptr}});
    std::optional<ClipboardAnswer> a =
        clip.answer({ReadRequest::Focused{std::nullopt, ReadKind::Rich}});
    edit::TextEdit target("");
    target.rich = true;
    target.line_mode = edit::LineMode::MultiLine;
    target.insert_html(a->content.html_view(), a->content.view(), a->content.own);
    pills = size_t(std::count_if(target.marks.begin(), target.marks.end(),
                                 [](const auto& m) { return m.mark.kind == edit::model::kPill; }));
    benchmark::DoNotOptimize(target.text.data());
  }
  state.counters["pills_kept"] = double(pills);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.text.size()));
}
BENCHMARK(BM_CopyPasteRoundTrip)->Unit(benchmark::kMillisecond);

// The peer: one import of the copied HTML.
void BM_ImportOnlyPeer(benchmark::State& state) {
  const edit::TextEdit source = rich_source();
  const std::string html = source.selected_html();
  for (auto _ : state) {
    edit::TextEdit parsed = edit::html::parse_rich(html);
    benchmark::DoNotOptimize(parsed.text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.text.size()));
}
BENCHMARK(BM_ImportOnlyPeer)->Unit(benchmark::kMillisecond);

// The worker's voluntary context switches, from its task's status.
long worker_switches() {
  for (const auto& dir : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(dir.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "quon-clipboard") continue;
    std::ifstream status(dir.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// An idle worker blocks on its channel: while nothing is held it never wakes.
void BM_IdleWorkerWakes(benchmark::State& state) {
  native::Worker w = native::Worker::spawn();
  // Let it reach its wait: one read it answers.
  Client client;
  client.read_with(w.requests, {ReadRequest::Handler{1}});
  while (!client.try_answer())
    std::this_thread::yield();
  const long before = worker_switches();
  for (auto _ : state)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const long after = worker_switches();
  state.counters["worker_wakes"] = double(after - before);
  w.stop();
}
BENCHMARK(BM_IdleWorkerWakes)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quon::clipboard
