// The input part of a text input element: its own copy of the edit, the placeholder, extra
// spans, the rich style and the colours it is painted with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/edit/rich_style.h"
#include "quon/edit/text_edit.h"
#include "quon/element/color.h"
#include "quon/element/input_handlers.h"
#include "quon/element/rc.h"
#include "quon/element/vocabulary.h"
#include "quon/text/font.h"
#include "quon/text/span.h"

namespace quon::element {

// Answers a pill's identifier with the chip to draw (its range is filled in by the caller),
// or nothing.
using PillFn = std::function<std::optional<text::PillChip>(std::string_view id)>;

struct InputSpec {
  edit::TextEdit edit;
  std::string placeholder;
  std::vector<text::Span> extra_spans;  // model byte offsets
  edit::RichStyle rich_style = edit::RichStyle::standard();
  Color placeholder_color{1, 1, 1, 0.4f};
  Color caret_color{1, 1, 1, 1};
  Color selection_color{1, 1, 1, 0.2f};
  // Asked in this order: `pill_chip`, then `pill_fallback` when it is absent or gives nothing.
  Rc<PillFn> pill_fallback;
  Rc<PillFn> pill_chip;
  std::array<Rc<std::function<void()>>, 5> hooks;  // slot 0 set: bound to the application
  InputHandlers handlers;
  uint8_t mode = 0;
  uint8_t single_line = 0;
  uint8_t routing = 2;
};

namespace input {

// The display byte ranges that the model range [start, end) occupies: nothing for an empty
// range or a masked display; split or moved around an active composition.
std::vector<std::pair<uint32_t, uint32_t>> display_ranges(const edit::TextEdit& edit,
                                                          uint32_t start, uint32_t end);

// What a mark's styling reads of the text part.
struct MarkContext {
  float weight = 400;
  const edit::RichStyle* style = nullptr;
};

// Appends the styling of one mark over the display range [start, end).
void mark_style(const MarkContext& context, uint32_t start, uint32_t end,
                const edit::model::Mark& mark, std::vector<text::Span>& spans,
                std::vector<text::Strike>& strikes, std::vector<text::Link>& links);

}  // namespace input

}  // namespace quon::element
