// Sidebar rows, the filter and the stage-size choices.
#include "quon/playground/tree.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace quon::playground {
namespace playground_tree {

std::string lowered(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX))));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The text split at runs of Unicode white space, empty words dropped.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  const int32_t n = int32_t(std::min<size_t>(text.size(), INT32_MAX));
  int32_t i = 0, start = -1;
  while (i < n) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, n, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      out.push_back(text.substr(size_t(start), size_t(at - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(text.substr(size_t(start)));
  return out;
}

bool in_group(std::string_view group, std::string_view path) {
  return group == path ||
         (group.size() > path.size() && group.starts_with(path) && group[path.size()] == '/');
}

}  // namespace playground_tree

namespace pt = playground_tree;

bool matches_query(const RowSource& source, uint32_t entry) {
  const std::vector<std::string_view> query = pt::words(source.filter);
  if (query.empty()) return true;
  const std::string name = pt::lowered(source.index.names[entry]);
  return std::all_of(query.begin(), query.end(), [&](std::string_view word) {
    return name.find(pt::lowered(word)) != std::string::npos;
  });
}

bool collapsed(const RowSource& source, std::string_view path) {
  return pt::words(source.filter).empty() &&
         std::find(source.closed_groups.begin(), source.closed_groups.end(), path) !=
             source.closed_groups.end();
}

std::string tree::Row::header_key(uint64_t first, uint64_t depth) {
  return depth == 0 ? fmt::format("playground-group-{}", first)
                    : fmt::format("playground-group-{}-{}", first, depth);
}

std::vector<tree::Row> tree::rows(const RowSource& source) {
  std::vector<Row> out;
  std::vector<std::string_view> stack;
  const auto first_in = [&](std::string_view path) -> uint64_t {
    for (const uint32_t i : source.order)
      if (pt::in_group(source.index.group_of(i), path)) return i;
    return 0;
  };
  for (const uint32_t e : source.order) {
    if (!matches_query(source, e)) continue;
    const std::vector<std::string_view> levels = prefixes(source.index.group_of(e));
    size_t k = 0;
    while (k < levels.size() && k < stack.size() && levels[k] == stack[k])
      ++k;
    stack.resize(k);
    for (size_t j = k; j < levels.size(); ++j) {
      const bool hidden = std::any_of(levels.begin(), levels.begin() + ptrdiff_t(j),
                                      [&](std::string_view l) { return collapsed(source, l); });
      if (!hidden) out.push_back({levels[j], first_in(levels[j]), 0, j});
      stack.push_back(levels[j]);
    }
    const bool shut = std::any_of(levels.begin(), levels.end(),
                                  [&](std::string_view l) { return collapsed(source, l); });
    if (!shut) out.push_back({std::nullopt, 0, e, levels.size()});
  }
  return out;
}

std::vector<std::string_view> tree::prefixes(std::string_view path) {
  return group_and_ancestors(path);
}

std::vector<std::string_view> tree::ancestors(std::optional<std::string_view> path) {
  std::vector<std::string_view> out;
  if (!path) return out;
  for (std::optional<std::string_view> p = path; p; p = parent(*p))
    out.push_back(*p);
  return out;
}

std::optional<std::string_view> tree::parent(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return path.substr(0, slash);
}

std::string size_labels(const StageSize& size) {
  return fmt::format("{}  {}×{}", size.name, size.width, size.height);
}

std::vector<std::pair<std::string, std::string>> size_choices(std::span<const StageSize> sizes) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(sizes.size() + 1);
  out.emplace_back("0", "Window");
  for (size_t k = 0; k < sizes.size(); ++k)
    out.emplace_back(std::to_string(k + 1), size_labels(sizes[k]));
  return out;
}

}  // namespace quon::playground
