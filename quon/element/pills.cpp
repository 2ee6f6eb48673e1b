// Pill colour runs appended after the spans, then one flattening.
#include "quon/element/pills.h"

#include <algorithm>

namespace quon::element::el::pills {

std::vector<text::Span> with_pill_colors(std::span<const text::Span> spans,
                                         std::span<const Pill> pills) {
  const bool any =
      std::any_of(pills.begin(), pills.end(), [](const Pill& p) { return p.has_colour; });
  if (!any) return text::span::flatten_spans(spans);
  std::vector<text::Span> all(spans.begin(), spans.end());
  for (const Pill& p : pills) {
    if (!p.has_colour) continue;
    text::Span run;
    run.color = text::Color{p.colour.r, p.colour.g, p.colour.b, p.colour.a};
    run.start = p.start;
    run.end = p.end;
    all.push_back(run);
  }
  return text::span::flatten_spans(all);
}

}  // namespace quon::element::el::pills
