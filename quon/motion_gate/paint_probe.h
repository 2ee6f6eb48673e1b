// The paint probe: once per sampled frame, how every presented element is painted, read from
// the runtime's node table, motion scene and track store without changing them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "quon/motion_gate/check/paint.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::motion_gate::paint_probe {

// (key path, leaving): an element and its leaving copy are two entries.
using Key = std::pair<std::string, bool>;
struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<std::string>{}(k.first) ^ size_t(k.second);
  }
};
using Paints = std::unordered_map<Key, check::paint::Paint, KeyHash>;

// One entry per node with a presented record. The element model carries no at-once byte, intent
// flag word or instant byte yet: they read as 0, and the at-once mask holds only the blur
// curve's answer.
Paints probe(const runtime::Core& rt);

}  // namespace quon::motion_gate::paint_probe
