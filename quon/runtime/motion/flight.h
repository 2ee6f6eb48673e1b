// Whether a key path names a node, by the node's key path or its flight path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quon::runtime::motion::flight {

// True when `path` names the same element as the node's key path or its flight path: equal to
// it, or its last key under keyed ancestors that all appear, nearest first, among the path's
// keyed ancestors (segments beginning with "#" are skipped).
bool selects(std::string_view path, std::string_view key, const std::optional<std::string>& flight);

// True when the pattern is the name itself, or ends with "/" and the name and the segments
// before that are the last keyed segments of `key` (segments beginning with "#" skipped).
bool selects_under(std::string_view pattern, std::string_view key, std::string_view name);

}  // namespace quon::runtime::motion::flight
