// The back half of a commit.
#include <utility>

#include "quon/runtime/core.h"

namespace quon::runtime {

void Core::apply(commit::CommitRecord record, const Tx&) {
  layout = std::move(record.layout);
  spare_nodes = std::exchange(nodes, std::move(record.nodes));
  spare_nodes.clear();
  ++generation;
  ++commit_count;
}

}  // namespace quon::runtime
