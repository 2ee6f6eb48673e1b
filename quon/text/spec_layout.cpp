// The layout of an element's text part.
#include "quon/text/spec_layout.h"

#include <cmath>

#include "quon/text/text_system.h"

namespace quon::text {

SharedLayout TextSystem::layout_for_spec(const SpecText& spec, bool wrap, uint8_t align,
                                         float scale, float width) {
  LayoutRequest r;
  r.text = spec.content;
  r.spans = spec.spans;
  r.font = spec.font;
  r.scale = scale;
  r.wrap = wrap;
  r.max_width = width;
  r.has_limit = std::isfinite(width) && width > 0;
  // Alignment applies to text that does not wrap.
  r.align = wrap ? uint8_t(kAlignStart) : spec_align(align);
  r.layout_flag = spec.input_secure;
  r.cacheable = !spec.concealed;
  return layout_uncached(r);
}

}  // namespace quon::text
