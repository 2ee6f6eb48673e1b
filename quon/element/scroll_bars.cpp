// The scroll-bar style scope.
#include "quon/element/scroll_bars.h"

namespace quon::element::scroll_bars {

namespace {
thread_local std::optional<Style> t_style;
}  // namespace

std::optional<Style> current() {
  return t_style;
}

Scope::Scope(std::optional<Style> style) : previous_(t_style) {
  t_style = style;
}

Scope::~Scope() {
  t_style = previous_;
}

}  // namespace quon::element::scroll_bars
