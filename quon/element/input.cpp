// A text input's text part derived from its edit: display ranges around a composition, mark
// styling, paragraph blocks and pill chips.
#include <algorithm>

#include "quon/element/el.h"
#include "quon/element/input_spec.h"
#include "quon/element/text_spec.h"

namespace quon::element {

namespace {

using Range = std::pair<uint32_t, uint32_t>;
using edit::TextEdit;
namespace model = edit::model;

text::Color to_text(Color c) {
  return {c.r, c.g, c.b, c.a};
}

bool composing(const TextEdit& e) {
  return e.preedit && !e.secure;
}

bool plain(const TextEdit& e) {
  return e.marks.empty() && !e.pending_marks &&
         std::all_of(e.blocks.begin(), e.blocks.end(),
                     [](const edit::Block& b) { return b.kind == edit::kParagraph; });
}

// (start, end) of every display line, line feeds excluded.
std::vector<Range> lines_of(std::string_view s) {
  std::vector<Range> out;
  uint32_t start = 0;
  for (uint32_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    out.emplace_back(start, i);
    start = i + 1;
  }
  out.emplace_back(start, uint32_t(s.size()));
  return out;
}

std::vector<edit::Block> display_blocks(const TextEdit& e, size_t line_count) {
  std::vector<edit::Block> blocks = e.blocks;
  edit::Block pad{};
  if (composing(e) && !blocks.empty()) {
    const auto [s, end] = e.range();
    const size_t first = e.line_of_byte(s), last = e.line_of_byte(end);
    if (last > first && last < blocks.size())
      blocks.erase(blocks.begin() + std::ptrdiff_t(first) + 1,
                   blocks.begin() + std::ptrdiff_t(last) + 1);
    if (first < e.blocks.size()) pad = e.blocks[first];
  }
  if (blocks.empty()) pad = {};
  blocks.resize(line_count, pad);
  return blocks;
}

}  // namespace

namespace input {

std::vector<Range> display_ranges(const TextEdit& e, uint32_t start, uint32_t end) {
  if (start >= end || e.masked()) return {};
  start = uint32_t(e.floor_boundary(start));
  end = uint32_t(e.floor_boundary(end));
  if (!composing(e)) return {{start, end}};
  const auto [c64, a64] = e.range();
  const uint32_t c = uint32_t(c64), a = uint32_t(a64);
  const uint32_t length = uint32_t(e.preedit->text.size());
  if (c >= end) return {{start, end}};
  const uint32_t moved_end = end + length - (a - c);
  if (start >= a) return {{start + length - (a - c), moved_end}};
  std::vector<Range> out;
  if (start < c) out.emplace_back(start, c);
  if (a < end) out.emplace_back(c + length, moved_end);
  return out;
}

void mark_style(const MarkContext& ctx, uint32_t start, uint32_t end, const model::Mark& mark,
                std::vector<text::Span>& spans, std::vector<text::Strike>& strikes,
                std::vector<text::Link>& links) {
  text::Span span;
  span.start = start;
  span.end = end;
  switch (mark.kind) {
    case model::kBold:
      span.weight = std::clamp(ctx.weight + 250.0f, 600.0f, 900.0f);
      break;
    case model::kItalic:
      span.italic = true;
      break;
    case model::kUnderline:
      span.underline = text::Color{};
      break;
    case model::kStrike:
      strikes.push_back({start, end, std::nullopt});
      return;
    case model::kCode:
      span.color = ctx.style->code_text;
      span.background = ctx.style->code_background;
      span.background_pad = 2.0f;
      span.monospace = true;
      break;
    case model::kLinkMark: {
      text::Color under = ctx.style->link;
      under.a = 0.65f;
      span.color = ctx.style->link;
      span.underline = under;
      text::LinkPaint hover;
      hover.underline = ctx.style->link;
      links.push_back({mark.value, std::nullopt, std::nullopt, "link", start, end, hover,
                       std::nullopt, std::nullopt});
      break;
    }
    default:
      return;
  }
  spans.push_back(std::move(span));
}

}  // namespace input

void El::sync_input_rich() {
  if (!input || !text) return;
  const TextEdit& e = input->edit;
  TextSpec& t = text_mut();
  t.rich_style = input->rich_style;
  if (plain(e) && input->extra_spans.empty()) {
    t.spans.clear();
    t.strikes.clear();
    t.blocks.clear();
    t.block_values.clear();
    t.pills.clear();
    return;
  }

  std::vector<text::Span> spans;
  std::vector<text::Strike> strikes;
  std::vector<text::Link> links;
  std::vector<edit::Block> blocks;
  const std::string& shown = t.content;
  const std::vector<Range> lines = lines_of(shown);
  const input::MarkContext ctx{t.font.weight, &t.rich_style};
  if (!e.secure) {
    for (const edit::MarkRange& m : e.marks)
      for (const Range& r : input::display_ranges(e, m.start, m.end))
        input::mark_style(ctx, r.first, r.second, m.mark, spans, strikes, links);
    if (composing(e) && !e.preedit->text.empty()) {
      const uint32_t c = uint32_t(e.range().first);
      const uint32_t l = uint32_t(e.preedit->text.size());
      for (const model::Mark& m : e.active_marks())
        if (m.kind != model::kPill) input::mark_style(ctx, c, c + l, m, spans, strikes, links);
    }
    blocks = display_blocks(e, lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (blocks[i].kind != edit::kCodeBlock || lines[i].first == lines[i].second) continue;
      text::Span code;
      code.start = lines[i].first;
      code.end = lines[i].second;
      code.color = t.rich_style.code_text;
      code.monospace = true;
      spans.push_back(std::move(code));
    }
  }
  for (const text::Span& extra : input->extra_spans) {
    for (const Range& r : input::display_ranges(e, extra.start, extra.end)) {
      text::Span s = extra;
      s.start = r.first;
      s.end = r.second;
      spans.push_back(std::move(s));
    }
  }
  for (const text::PillChip& chip : t.pills) {
    std::optional<text::Color> c = chip.color;
    if (!c && t.pill_style && t.pill_style->text) c = to_text(*t.pill_style->text);
    if (!c) continue;
    text::Span s;
    s.start = chip.start;
    s.end = chip.end;
    s.color = c;
    spans.push_back(std::move(s));
  }

  std::vector<text::Span> runs = text::span::flatten_spans(spans);
  for (text::Span& run : runs) {
    if (run.underline && *run.underline == text::Color{})
      run.underline = run.color ? *run.color : to_text(t.color);
  }
  t.spans = std::move(runs);
  t.strikes = std::move(strikes);
  t.blocks = std::move(blocks);
  t.block_values = e.joined;
  t.links = std::move(links);
}

void El::sync_input_pills() {
  if (!input || !text) return;
  const TextEdit& e = input->edit;
  TextSpec& t = text_mut();
  std::vector<text::PillChip> chips;
  if (!plain(e) && !e.secure) {
    for (const edit::MarkRange& m : e.marks) {
      if (m.mark.kind != model::kPill) continue;
      std::vector<Range> ranges;
      if (composing(e))
        ranges = input::display_ranges(e, m.start, m.end);
      else
        ranges = {{uint32_t(e.floor_boundary(m.start)), uint32_t(e.floor_boundary(m.end))}};
      if (ranges.size() != 1 || ranges[0].second - ranges[0].first != m.end - m.start) continue;
      std::optional<text::PillChip> chip;
      if (input->pill_chip) chip = (*input->pill_chip)(m.mark.value);
      if (!chip && input->pill_fallback) chip = (*input->pill_fallback)(m.mark.value);
      if (!chip) chip.emplace();
      chip->start = ranges[0].first;
      chip->end = ranges[0].second;
      chips.push_back(std::move(*chip));
    }
  }
  t.pills = std::move(chips);
}

}  // namespace quon::element
