// A node's laid-out text: the full layout, or a truncated or line-clamped one with an ellipsis
// cut only at grapheme cluster boundaries, kept in the text system's elision cache; and the
// release of the layouts that the old table still holds after flatten.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/memo.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/types.h"
#include "quon/text/text_system.h"

namespace quon::runtime::commit::text_layout {

// The shown text of an elision: the source up to `prefix_end`, "…", then from `suffix_start`.
struct Elision {
  uint32_t prefix_end = 0;
  uint32_t suffix_start = 0;

  // Moves each span's range into the shown text; every other field is copied. `out` is
  // cleared first, so one buffer serves every candidate.
  static void map_span_ranges(std::span<const text::Span> spans, uint32_t prefix_end,
                              uint32_t suffix_start, std::vector<text::Span>& out);
  static std::vector<text::Span> spans(const Elision& elision, std::span<const text::Span> spans);
};

// The starts of the extended grapheme clusters of text[start, end), ascending, then `end`;
// offsets count from the start of the whole text.
std::vector<uint32_t> cluster_bounds(std::string_view text, uint32_t start, uint32_t end);
std::vector<uint32_t> cluster_bounds(std::string_view text);
// Whether cluster i holds nothing but white space.
bool is_blank_cluster(std::string_view text, std::span<const uint32_t> bounds, size_t i);
// (prefix end, suffix start) for keeping k clusters of the clamp region that starts at
// `region_start`: trailing blank clusters are dropped; with none kept, the text before the
// region without its trailing white space. The suffix start is the text's length.
std::pair<uint32_t, uint32_t> clamp_cut(std::string_view text, std::span<const uint32_t> bounds,
                                        uint32_t region_start, size_t k);

// The key of an elided layout: the text's identity, the kind (0 truncate, 1 clamp), the
// position or line count, the width in pixels and the alignment code.
uint64_t elision_key(uint64_t identity, uint8_t kind, uint64_t count, float width_px,
                     uint8_t align);

// The one-line candidate for a truncation cut.
text::SharedLayout truncate_candidate(const TextSpec& spec, uint32_t prefix_end,
                                      uint32_t suffix_start, text::TextSystem& text, float scale);
// The wrapped candidate for a clamp cut: the text up to the prefix end and "…".
text::SharedLayout clamp_candidate(const TextSpec& spec, uint32_t prefix_end, uint32_t suffix_start,
                                   text::TextSystem& text, float scale, float width_px,
                                   uint8_t align);

struct Elided {
  text::SharedLayout layout;
  Elision cut;
};

// The widest one-line cut that fits `width_px` (+ 0.5); the ellipsis alone when none does.
Elided truncated(text::TextSystem& text, const TextSpec& spec, float scale, float width_px);
// The longest cut that wraps into `max_lines` lines of `width_px`; none when the full layout
// already fits or `max_lines` is 0.
std::optional<Elided> clamp_lines(text::TextSystem& text, const TextSpec& spec, uint32_t max_lines,
                                  const text::TextLayout& full, float scale, float width_px);

// The identity the text part caches for `scale`: none when it holds none for that scale (a
// concealed text never does).
std::optional<uint64_t> cached_identity(const TextSpec& spec, float scale);
// The text part's identity at `scale`, as every text cache keys it: the cached one, else
// computed.
uint64_t identity_at(const TextSpec& spec, float scale);

// The alignment code a text part is laid out with.
uint8_t align_code(const TextSpec& spec);

// Each paragraph's indent in device pixels at `scale`, from its block; empty when no
// paragraph has a block of its own.
std::vector<float> block_indents(const TextSpec& spec, float scale);
// Lays the node's text out for a content width in points, elided when it does not fit.
void lay_out_text(text::TextSystem& text, Node& node, float width, float scale,
                  uint32_t max_lines = 0);

// After flatten: old nodes give up their text layouts (those in moved ranges at once, the
// others when their id is still laid out), and the old identity of a text that was edited
// rather than replaced goes into the release set.
void release_kept_layouts(std::span<Node> old, std::span<const Node> fresh,
                          const commit::LayoutStore& store, text::TextSystem& text,
                          std::span<const memo_reuse::ReusedSpan> moved);

}  // namespace quon::runtime::commit::text_layout

namespace quon::runtime::commit::text_layout {

// The horizontal scroll (pixels) that keeps a caret at `caret_x` visible in a field
// `visible_px` wide, starting from `previous_px`: it moves only as far as the caret needs and
// stays within [0, layout width + caret width - visible width].
float scroll_to_caret(float caret_x, float previous_px, float layout_width, float scale,
                      float visible_px);
// The caret's byte offset in the shown text of a single-line editor.
size_t caret_offset(const edit::TextEdit& edit, size_t shown_length, bool hides_length);
// The field's scroll in pixels for a caret at byte `caret` of the shown layout.
float single_line_offset(size_t caret, const text::TextLayout& layout, float previous_pt,
                         float scale, float visible_px);
// The same, kept per key path while the editor is focused; losing focus forgets it.
float single_line_scroll(std::unordered_map<std::string, float>& scrolls, const std::string& key,
                         const edit::TextEdit& edit, size_t caret, const text::TextLayout& layout,
                         float scale, float visible_px);

}  // namespace quon::runtime::commit::text_layout
