// Whether a key path names a node, by the node's key path or its flight path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quon::runtime::flight {

// True when `path` names the same element as the node's key path or its flight path: equal to
// it, or its last key under keyed ancestors that all appear, nearest first, among the path's
// keyed ancestors (segments beginning with "#" are skipped).
bool selects(std::string_view path, std::string_view key, const std::optional<std::string>& flight);

}  // namespace quon::runtime::flight
