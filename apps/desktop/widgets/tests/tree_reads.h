// The application tests' readers of element trees, built and laid out: the first element with a
// key or a text, the texts of a subtree, the fixed test fonts, and the laid-out rectangles of a
// runtime's keyed elements, or of a view's over a state after its first frames.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/widgets/element.h"
#include "quon/motion/value.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/text/text_system.h"

namespace vorlane::widgets::tree_reads {

// The first element with the key, depth first.
inline const El* find(const El& e, std::string_view key) {
  if (e.key_ == key) return &e;
  for (const El& c : e.children_)
    if (const El* f = find(c, key)) return f;
  return nullptr;
}

// The first element whose text is `text`, depth first.
inline const El* find_text(const El& e, std::string_view text) {
  if (e.text && e.text->content == text) return &e;
  for (const El& c : e.children_)
    if (const El* f = find_text(c, text)) return f;
  return nullptr;
}

// Every text of the subtree, in tree order.
inline void texts(const El& e, std::vector<std::string>& out) {
  if (e.text) out.push_back(e.text->content);
  for (const El& c : e.children_)
    texts(c, out);
}
inline std::vector<std::string> texts(const El& e) {
  std::vector<std::string> out;
  texts(e, out);
  return out;
}
inline bool has_text(const El& e, std::string_view text) {
  const auto all = texts(e);
  return std::ranges::find(all, text) != all.end();
}

// A text system with the built-in faces only, so that layouts do not depend on the machine.
inline std::unique_ptr<quon::text::TextSystem> fixed_fonts() {
  return std::make_unique<quon::text::TextSystem>(
      std::span<const quon::text::FontFile>{}, "Inter", "Inter",
      quon::text::TextSystemOptions{.system_fallback = false});
}

// The laid-out rectangle of every keyed element that is not leaving.
inline std::map<std::string, quon::motion::Rect> keyed(const quon::runtime::Core& rt) {
  std::map<std::string, quon::motion::Rect> out;
  for (const auto& e : quon::runtime::selection::keyed::keyed_rects(rt))
    if (e.key && !e.exiting) out.emplace(*e.key, e.target);
  return out;
}

// The keyed rectangles of the view over the state in a `w` × `h` window at the scale of 2, after
// two frames: one of no time, then one of a 60th of a second.
template <class S>
std::map<std::string, quon::motion::Rect> laid_out(S state,
                                                   typename quon::runtime::Runtime<S>::View view,
                                                   float w, float h) {
  quon::runtime::Runtime<S> rt(fixed_fonts(), std::move(state), std::move(view), true, w, h, 2);
  quon::runtime::frame::run(rt, 0, 0.0);
  quon::runtime::frame::run(rt, 0, 1.0 / 60);
  return keyed(rt);
}

}  // namespace vorlane::widgets::tree_reads
