// Splitting dragged paths into those an element takes and those it refuses.
#include "quon/element/drop.h"

namespace quon::element::el::drop {

DropSpec::Split DropSpec::split(Paths paths) const {
  Split out;
  for (const std::string& path : paths) {
    const bool take = on_drop && (!filter || filter(path));
    (take ? out.accepted : out.rejected).push_back(path);
  }
  return out;
}

}  // namespace quon::element::el::drop
