// The framework's element vocabulary as the widgets' headers name it.
#pragma once

#include "quon/element/color.h"
#include "quon/element/el.h"

namespace quon::text {
struct Icon;
}  // namespace quon::text

namespace vorlane::widgets {

using quon::element::Color;
using quon::element::El;
using quon::text::Icon;

}  // namespace vorlane::widgets
