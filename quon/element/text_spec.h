// The text part of an element: the shown string with its font, styled runs, links, pills,
// paragraph blocks, wrapping and truncation, letter case and concealment. Ranges are byte
// offsets into the shown text; a case transform keeps the declared text and an offset map.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/edit/rich_style.h"
#include "quon/edit/text_edit.h"
#include "quon/element/callable.h"
#include "quon/element/color.h"
#include "quon/element/events.h"
#include "quon/element/rc.h"
#include "quon/element/tx.h"
#include "quon/element/vocabulary.h"
#include "quon/text/font.h"
#include "quon/text/span.h"
#include "quon/text/spec_layout.h"

namespace quon::element::live {
class LiveText;
}  // namespace quon::element::live

namespace quon::element {

struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The declared text behind a case-transformed one.
struct SourceText {
  std::string source;
  // (source offset, shown offset) per source character, then (source length, shown length).
  std::vector<std::pair<uint32_t, uint32_t>> offsets;
};

// The colours of a text's pills.
struct PillStyle {
  Color background;
  std::optional<Color> text;
  friend bool operator==(const PillStyle&, const PillStyle&) = default;
};

// A named range of the text that the key index finds by its name.
struct TextMark {
  std::optional<std::string> name;
  ByteRange range;
  friend bool operator==(const TextMark&, const TextMark&) = default;
};

enum TextCase : uint8_t { kUpper = 0, kLower = 1, kNoCase = 2 };

// Where an ellipsis goes: at the end (the start is kept), in the middle, at the start.
enum TruncateAt : uint8_t { kTruncateEnd = 0, kTruncateMiddle = 1, kTruncateStart = 2 };

// How a text's lines sit in its box. A stored value other than Start and Centre means End.
enum class TextAlign : uint8_t { Start = 0, Centre = 1, End = 2 };

constexpr bool aligns_end(TextAlign a) {
  return a != TextAlign::Start && a != TextAlign::Centre;
}

inline constexpr std::string_view kConcealMask =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct TextSpec {
  TextSpec() = default;
  explicit TextSpec(std::string text) : content(std::move(text)) {}
  TextSpec(const TextSpec& other);
  TextSpec(TextSpec&&) noexcept = default;
  TextSpec& operator=(const TextSpec&) = delete;
  TextSpec& operator=(TextSpec&&) = delete;
  // Concealed text is overwritten with zeros before its memory is freed.
  ~TextSpec();

  struct HashCache {
    uint64_t present = 0;  // 1 = present
    float width = 0;       // compared bit for bit
    uint64_t hash = 0;
  };

  HashCache hash_cache;
  text::Font font;
  std::string content;
  std::vector<text::Span> spans;
  std::vector<text::Link> links;
  // A click and a secondary click on one of the links, with the link's target.
  Fn<void(States, std::string_view, Tx&)> on_link;
  Fn<void(States, std::string_view, PointerPress, Tx&)> on_link_secondary;
  std::vector<ByteRange> excluded;  // left out of copies
  std::vector<text::TextRing> rings;
  std::vector<text::Strike> strikes;
  std::vector<text::TextHighlight> highlights;
  std::vector<edit::Block> blocks;  // one per line of content
  std::vector<uint32_t> block_values;
  std::vector<text::PillChip> pills;
  edit::RichStyle rich_style = edit::RichStyle::standard();
  Color color{1, 1, 1, 1};
  uint64_t layout_word = 0;  // part of the layout signature
  std::shared_ptr<const live::LiveText> live;
  std::array<Rc<std::function<void()>>, 2> hooks;
  Rc<std::string> tag;  // when present, its two words enter the layout signature
  std::array<uint64_t, 2> tag_words{};
  std::unique_ptr<SourceText> source;
  Color selection_color{1, 1, 1, 0.2f};
  std::optional<PillStyle> pill_style;
  // Without pill colours a pill's chip is a faint wash of this colour (absent: the text colour).
  std::optional<Color> pill_tint;
  // The colour of list bullets and numbers, its alpha their strength (absent: the text colour,
  // softened).
  std::optional<Color> marker_color;
  // Where a text drawn from a run layout starts in that run (a byte that begins a glyph).
  std::optional<uint32_t> run_offset;
  std::vector<TextMark> marks;
  uint32_t max_lines = 0;  // 0: unlimited
  float limit = -1.0f;     // negative = unset
  float ratio = 1.5f;
  bool wrap = false;
  bool truncate = false;
  bool truncate_fade = false;
  uint8_t reserved = 0;
  uint8_t prepared = 0;  // cleared when the commit prepares concealed text
  bool concealed = false;
  uint8_t signature_flag = 0;
  uint8_t input_secure = 0;  // the layout flag of a secure input's display
  TextAlign align = TextAlign::Start;
  uint8_t truncate_at = kTruncateEnd;
  uint8_t text_case = kNoCase;
  // Added text fades in word by word, each word over this many seconds; negative: shown at once.
  float reveal = -1.0f;

  // Once per build: splits spans at ring edges and applies the case transform.
  void apply_case();
  // Replaces a concealed text with the fixed mask and drops everything that could reveal it.
  void conceal();
  // Zeroes the old content and installs the new one.
  void replace_content(std::string text);

  // What text layout reads of this part.
  text::SpecText layout_text() const { return {content, spans, &font, concealed, input_secure}; }

  std::string_view source_text() const;
  // The declared text behind the shown range [start, end); absent for a bad range.
  std::optional<std::string_view> source_slice(uint32_t start, uint32_t end) const;
  // The text a copy of the shown range gives: excluded ranges left out; absent when concealed
  // or for a bad range.
  std::optional<std::string> copy_slice(uint32_t start, uint32_t end) const;
};

namespace text_spec {

// Appends one copy of the span per consecutive pair of the sorted cuts, each taking that pair
// as its range.
void split_at(const text::Span& span, std::span<const uint32_t> cuts, std::vector<text::Span>& out);

}  // namespace text_spec

}  // namespace quon::element
