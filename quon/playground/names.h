// The playground's entry names: group paths and short names, slugs, the three-pass lookup, the
// display order, the group list, variant lookup and the lookup messages. None of it depends on
// the application's state type.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quon::playground {

// (group, short name): the text before and after the last '/', or the default group and the
// whole name.
std::pair<std::string_view, std::string_view> split(std::string_view name,
                                                    std::string_view default_group);

// The group path and every ancestor of it, outermost first ("A/B": "A", "A/B").
std::vector<std::string_view> group_and_ancestors(std::string_view group);

namespace open {
// Letters and numbers lower-cased (full mapping), every other run one '-', no '-' at the ends.
std::string slug(std::string_view text);
}  // namespace open

// The entries' names: scenes first, then stories, in one index space.
struct Index {
  std::vector<std::string_view> names;
  uint32_t scenes = 0;
  std::vector<std::string_view> group_order;  // top-level groups shown first, in this order

  uint32_t size() const { return uint32_t(names.size()); }
  std::string_view group_of(uint32_t entry) const;
  // Full or short name, then the same ASCII case-insensitively, then the full name's slug.
  std::optional<uint32_t> find(std::string_view name, std::span<const uint32_t> candidates) const;
  // The entries grouped at `depth` and below, groups in the order of their first entry, the
  // top level sorted by the group order.
  std::vector<uint32_t> gather(std::span<const uint32_t> entries, size_t depth) const;
  // Every group path of the entries in `order` with its ancestors, each once, first seen first.
  std::vector<std::string_view> all_groups(std::span<const uint32_t> order) const;
};

// "no story {:?} in the playground; it has: {}" with the names in display order.
std::string no_story_message(std::string_view name, const Index& index,
                             std::span<const uint32_t> order);

// The variant named by the text: its 1-based number or its name (exact, then ASCII
// case-insensitive). The error is the lookup's message.
std::expected<uint32_t, std::string> find_variant(std::span<const std::string> variants,
                                                  std::string_view text,
                                                  std::string_view entry_name);

}  // namespace quon::playground
