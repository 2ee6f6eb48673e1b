// Measuring a text leaf through the text system's layout cache.
#include "quon/runtime/commit/text_measure.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quon/runtime/commit/text_layout.h"

namespace quon::runtime::commit {

namespace engine = layout::engine;

engine::Size<float> measure_text(text::TextSystem& text, const TextSpec& spec, float scale,
                                 const engine::OptSize& known,
                                 const engine::Size<engine::AvailableSpace>& available) {
  std::optional<float> limit = known.width;
  if (!limit && spec.wrap) {
    switch (available.width.kind) {
      case engine::AvailableSpace::Kind::Definite:
        limit = available.width.value;
        break;
      case engine::AvailableSpace::Kind::MinContent:
        limit = 0.0f;
        break;
      case engine::AvailableSpace::Kind::MaxContent:
        break;
    }
  }
  text::LayoutRequest request;
  request.identity = commit::text_layout::cached_identity(spec, scale);
  request.text = spec.content;
  request.spans = spec.spans;
  request.scale = scale;
  request.max_width = limit ? *limit * scale : 0.0f;
  request.has_limit = limit.has_value();
  request.font = &spec.font;
  request.wrap = spec.wrap;
  request.align = uint8_t(spec.align);
  request.layout_flag = spec.input_secure;
  // Concealed text never enters the cache, where its shape could outlive it.
  request.cacheable = !spec.concealed;
  const std::vector<float> indents = commit::text_layout::block_indents(spec, scale);
  request.indents = indents;
  const text::SharedLayout laid = text.layout_cached(request);

  // Forgive a thousandth of a pixel so that a width that is whole up to rounding stays so.
  float width = std::ceil(laid->width - 0.001f) / scale;
  const bool elides = spec.truncate || spec.truncate_fade || spec.max_lines > 0;
  if (available.width.is_definite() && elides) width = std::min(width, available.width.value);
  if (known.width) width = *known.width;

  const float line = spec.font.line_height > 0 ? spec.font.line_height : 1.25f * spec.font.size;
  float height_px = std::ceil(std::max(laid->height, scale * line));
  // A clamped text is as tall as the lines it keeps.
  if (spec.max_lines > 0 && laid->lines.size() > spec.max_lines)
    height_px = std::min(height_px, std::ceil(laid->lines[spec.max_lines - 1].bottom));
  float height = height_px / scale;
  if (known.height) height = *known.height;
  return {width, height};
}

}  // namespace quon::runtime::commit
