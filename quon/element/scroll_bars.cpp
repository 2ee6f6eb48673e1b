// The scroll-bar style scope.
#include "quon/element/scroll_bars.h"

namespace quon::element::scroll_bars {

namespace {
thread_local std::optional<Style> t_style;
thread_local uint64_t t_host = 0;
}  // namespace

std::optional<Style> current() {
  return t_style;
}

uint64_t current_host() {
  return t_host;
}

Scope::Scope(std::optional<Style> style, uint64_t host)
    : previous_(t_style), previous_host_(t_host) {
  t_style = style;
  t_host = host;
}

Scope::~Scope() {
  t_style = previous_;
  t_host = previous_host_;
}

}  // namespace quon::element::scroll_bars
