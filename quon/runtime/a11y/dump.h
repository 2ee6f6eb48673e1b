// The window's accessibility tree as JSON text for tools. Until the tree is built beyond the
// window's root, the dump is that root: id 1, the window role, the title as its name, no
// children.
#pragma once

#include <string>

#include "base/escape.h"
#include "quon/runtime/a11y/a11y.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"

namespace quon::runtime::a11y::dump {

// `depth` is where the dump starts (0 for the root).
inline std::string json(const Core& rt, int depth) {
  std::string out = "{\"children\":[],\"depth\":" + std::to_string(depth) + ",\"id\":";
  out += std::to_string(kRootNode) + ",\"name\":";
  base::append_quoted(out, rt.host_state.title.text.value_or(""));
  out += ",\"role\":\"Window\"}";
  return out;
}

}  // namespace quon::runtime::a11y::dump
