// Keys made of a label's words, the crossfade of replaced content and viewport-filling contents.
#include "apps/desktop/views/swaps.h"

namespace vorlane::views {

std::string words_key(std::string_view words) {
  std::string key;
  key.reserve(words.size());
  for (const char c : words) {
    if (c == '/') {
      key += "\u2215";
    } else if (c >= '0' && c <= '9') {
      if (key.empty() || key.back() != '#') key.push_back('#');
    } else {
      key.push_back(c);
    }
  }
  return key;
}

quon::motion::Transition crossfade() {
  quon::motion::Transition t;
  t.enter_duration = 0.3f;
  t.exit_duration = 0.15f;
  t.enter.opacity = 0;
  t.exit.opacity = 0;
  t.quiet_exit = 1;  // what fades out takes no input
  return t;
}

widgets::El fills_viewport(widgets::El e) {
  e.style.set_min_height(quon::layout::engine::Dimension::percent(1));
  return e;
}

}  // namespace vorlane::views
