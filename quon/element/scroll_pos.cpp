// The thread's scroll-watch context.
#include "quon/element/scroll_pos.h"

namespace quon::element::watch {

namespace {

thread_local std::optional<Context> t_context;

}  // namespace

std::optional<Context> current() {
  return t_context;
}

Scope::Scope(Context c) : saved_(t_context) {
  t_context = c;
}

Scope::~Scope() {
  t_context = saved_;
}

}  // namespace quon::element::watch
