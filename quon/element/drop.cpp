// Splitting dropped paths into those an element takes and those it refuses.
#include "quon/element/drop.h"

namespace quon::element::el::drop {

DropSpec::Split DropSpec::split(std::span<const std::string> paths) const {
  Split out;
  for (const std::string& path : paths) {
    const bool take = accepts && (!filter || (*filter)(path));
    (take ? out.accepted : out.rejected).push_back(path);
  }
  return out;
}

}  // namespace quon::element::el::drop
