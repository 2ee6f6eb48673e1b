// Flex alignment and fonts as the widgets write them: the element model has no builders for
// alignment, so these set the compact style's fields (or its full style once it has one).
#pragma once

#include "quon/element/el.h"
#include "quon/text/font.h"

namespace vorlane::widgets::flex {

using quon::element::El;

// Children centred on the cross axis.
El items_center(El e);
// Children centred on the main axis.
El content_center(El e);
// Free space of the main axis spread between the children.
El space_between(El e);
// Children that do not fit on the main axis go on to another line.
El wrapping(El e);

// A font of the window's default family: size / weight / line height / letter spacing.
quon::text::Font font(float size, float weight, float line_height, float letter_spacing = 0);

}  // namespace vorlane::widgets::flex
