// Entry names, lookups and the display order.
#include "quon/playground/names.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/escape.h"

namespace quon::playground {
namespace playground_names {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// An optional '+', then decimal digits only, within 64 bits.
std::optional<uint64_t> variant_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace playground_names

namespace pn = playground_names;

std::pair<std::string_view, std::string_view> split(std::string_view name,
                                                    std::string_view default_group) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {default_group, name};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

std::vector<std::string_view> group_and_ancestors(std::string_view group) {
  std::vector<std::string_view> paths;
  for (size_t at = group.find('/'); at != std::string_view::npos; at = group.find('/', at + 1))
    paths.push_back(group.substr(0, at));
  paths.push_back(group);
  return paths;
}

std::string open::slug(std::string_view text) {
  std::string out;
  int32_t i = 0;
  const int32_t n = int32_t(std::min<size_t>(text.size(), size_t(INT32_MAX)));
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(text.data(), i, n, c);
    const int8_t type = c >= 0 ? u_charType(c) : 0;
    if (c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
                   type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)) {
      icu::UnicodeString one(c);
      one.toLower(icu::Locale::getRoot());
      one.toUTF8String(out);
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string_view Index::group_of(uint32_t entry) const {
  return split(names[entry], entry < scenes ? "Scenes" : "Pages").first;
}

std::optional<uint32_t> Index::find(std::string_view name,
                                    std::span<const uint32_t> candidates) const {
  const auto short_of = [&](uint32_t i) { return split(names[i], "").second; };
  for (const uint32_t i : candidates)
    if (names[i] == name || short_of(i) == name) return i;
  for (const uint32_t i : candidates)
    if (pn::equal_ignoring_ascii_case(names[i], name) ||
        pn::equal_ignoring_ascii_case(short_of(i), name))
      return i;
  for (const uint32_t i : candidates)
    if (open::slug(names[i]) == name) return i;
  return std::nullopt;
}

std::vector<uint32_t> Index::gather(std::span<const uint32_t> entries, size_t depth) const {
  struct Bucket {
    std::optional<std::string_view> segment;
    std::vector<uint32_t> entries;
  };
  std::vector<Bucket> buckets;
  for (const uint32_t i : entries) {
    const std::string_view group = group_of(i);
    std::optional<std::string_view> segment;
    size_t start = 0;
    for (size_t d = 0; d <= depth; ++d) {
      const size_t end = group.find('/', start);
      if (d == depth) {
        segment = group.substr(start, end == std::string_view::npos ? group.npos : end - start);
        break;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    const auto same = [&](const Bucket& b) { return b.segment && b.segment == segment; };
    const auto it = segment ? std::find_if(buckets.begin(), buckets.end(), same) : buckets.end();
    if (it != buckets.end())
      it->entries.push_back(i);
    else
      buckets.push_back({segment, {i}});
  }
  if (depth == 0 && !group_order.empty()) {
    const auto rank = [&](const Bucket& b) {
      const auto at = b.segment ? std::find(group_order.begin(), group_order.end(), *b.segment)
                                : group_order.end();
      return size_t(at - group_order.begin());
    };
    std::stable_sort(buckets.begin(), buckets.end(),
                     [&](const Bucket& a, const Bucket& b) { return rank(a) < rank(b); });
  }
  std::vector<uint32_t> out;
  for (const Bucket& b : buckets) {
    if (!b.segment) {
      out.insert(out.end(), b.entries.begin(), b.entries.end());
      continue;
    }
    const std::vector<uint32_t> inner = gather(b.entries, depth + 1);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

std::vector<std::string_view> Index::all_groups(std::span<const uint32_t> order) const {
  std::vector<std::string_view> groups;
  for (const uint32_t i : order)
    for (const std::string_view path : group_and_ancestors(group_of(i)))
      if (std::find(groups.begin(), groups.end(), path) == groups.end()) groups.push_back(path);
  return groups;
}

std::string no_story_message(std::string_view name, const Index& index,
                             std::span<const uint32_t> order) {
  std::vector<std::string_view> names;
  for (const uint32_t i : order)
    names.push_back(index.names[i]);
  return fmt::format("no story {} in the playground; it has: {}", base::debug_quoted(name),
                     fmt::join(names, ", "));
}

std::expected<uint32_t, std::string> find_variant(std::span<const std::string> variants,
                                                  std::string_view text,
                                                  std::string_view entry_name) {
  if (variants.empty())
    return std::unexpected(fmt::format("{} has no variants", base::debug_quoted(entry_name)));
  if (const std::optional<uint64_t> n = pn::variant_number(text);
      n && *n >= 1 && *n <= variants.size())
    return uint32_t(*n - 1);
  for (size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == text) return uint32_t(i);
  for (size_t i = 0; i < variants.size(); ++i)
    if (pn::equal_ignoring_ascii_case(variants[i], text)) return uint32_t(i);
  return std::unexpected(fmt::format("no variant {} of {}; it has: {}", base::debug_quoted(text),
                                     base::debug_quoted(entry_name), fmt::join(variants, ", ")));
}

}  // namespace quon::playground
