// Span flattening: overlapping styled spans into disjoint runs.
#include "quon/text/span.h"

#include <algorithm>

namespace quon::text::span {

namespace {

void merge_into(Span& into, const Span& s) {
  if (s.weight) into.weight = s.weight;
  if (s.size) into.size = s.size;
  if (s.color) into.color = s.color;
  if (s.background) {
    into.background = s.background;
    into.background_pad = s.background_pad;
  }
  if (s.underline) into.underline = s.underline;
  into.monospace = into.monospace || s.monospace;
  into.italic = into.italic || s.italic;
}

bool same_style(const Span& a, const Span& b) {
  return a.weight == b.weight && a.size == b.size && a.color == b.color &&
         a.background == b.background && a.underline == b.underline &&
         a.background_pad == b.background_pad && a.monospace == b.monospace && a.italic == b.italic;
}

}  // namespace

std::vector<Span> flatten_spans(std::span<const Span> spans) {
  std::vector<uint32_t> cuts;
  cuts.reserve(spans.size() * 2);
  for (const Span& s : spans) {
    if (s.start >= s.end) continue;
    cuts.push_back(s.start);
    cuts.push_back(s.end);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    Span run;
    run.start = cuts[i];
    run.end = cuts[i + 1];
    bool covered = false;
    for (const Span& s : spans) {
      if (s.start <= run.start && s.end >= run.end && s.start < s.end) {
        merge_into(run, s);
        covered = true;
      }
    }
    if (!covered) continue;
    if (!out.empty() && out.back().end == run.start && same_style(out.back(), run)) {
      out.back().end = run.end;
    } else {
      out.push_back(run);
    }
  }
  return out;
}

}  // namespace quon::text::span
