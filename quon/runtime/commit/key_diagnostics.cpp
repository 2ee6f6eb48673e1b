// The sibling-key tests, the repair walk and the once-per-thread warnings.
#include "quon/runtime/commit/key_diagnostics.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>

#include "base/log.h"
#include "quon/element/memo.h"

namespace quon::runtime::commit::key_diagnostics {

namespace {

constexpr std::string_view kNoLocation =
    "unknown (build with debug assertions for source locations)";
constexpr size_t kDirectCompare = 8;

thread_local std::vector<uint64_t> t_scratch;
thread_local std::unordered_set<std::string> t_warned;

std::span<const El> memoised(const El& el) {
  if (!el.memo_shared) return {};
  return el.memo_shared->children;
}

// A virtual stack's children are rows; the virtual list checks their keys itself.
bool is_virtual_stack(const El& el) {
  return el.virtual_stack;
}

// Whether the memoised part holds a duplicate anywhere. Its children are tested like own
// children the first time, and the shared part keeps the answer for every later commit.
bool memo_duplicate(const El& el, std::vector<uint64_t>& scratch) {
  const std::span<const El> memo = memoised(el);
  if (memo.empty()) return false;
  const quon::memo::Shared& shared = *el.memo_shared;
  if (shared.key_check != 0) return shared.key_check == 2;
  const bool duplicate =
      !siblings_unique(memo, {}, scratch) ||
      std::ranges::any_of(memo, [&](const El& c) { return !subtree_keys_unique(c, scratch); });
  shared.key_check = duplicate ? 2 : 1;
  return duplicate;
}

bool own_children_clean(const El& el, std::vector<uint64_t>& scratch) {
  return std::ranges::all_of(el.children_,
                             [&](const El& c) { return subtree_keys_unique(c, scratch); });
}

bool own_siblings_unique(const El& el, std::vector<uint64_t>& scratch) {
  return siblings_unique(memoised(el), el.children_, scratch);
}

template <class F>
void each_sibling(const El& el, F&& f) {
  for (const El& c : memoised(el))
    f(c);
  for (const El& c : el.children_)
    f(c);
}

void collect(const El& el, std::string_view path, Report& report) {
  std::vector<uint64_t>& scratch = t_scratch;
  const bool compare = !is_virtual_stack(el) &&
                       (!el.memo_shared || !el.children_.empty() || memo_duplicate(el, scratch));
  if (compare) {
    std::unordered_set<std::string_view> seen;
    each_sibling(el, [&](const El& c) {
      if (!c.key_) return;
      if (seen.insert(*c.key_).second) return;
      report.push_back(
          {*c.key_, fmt::format("duplicate sibling key {} under {}: first at {}, again at {}; "
                                "give siblings unique keys",
                                *c.key_, path, kNoLocation, kNoLocation)});
    });
  }
  uint32_t sibling = 0;
  each_sibling(el, [&](const El& c) {
    const uint32_t index = sibling++;
    const bool siblings_ok =
        own_siblings_unique(c, scratch) || is_virtual_stack(c) || c.children_.empty();
    if (siblings_ok && !memo_duplicate(c, scratch) && own_children_clean(c, scratch)) return;
    std::string child_path(path);
    child_path.push_back('/');
    if (c.key_) {
      child_path.append(*c.key_);
    } else {
      fmt::format_to(std::back_inserter(child_path), "#{}", index);
    }
    collect(c, child_path, report);
  });
}

void rename_later(El& el) {
  std::vector<uint64_t>& scratch = t_scratch;
  if (memo_duplicate(el, scratch) || !own_siblings_unique(el, scratch)) el.expand_memo();
  if (!is_virtual_stack(el)) {
    std::unordered_set<std::string> all;
    for (const El& c : el.children_) {
      if (c.key_) all.insert(*c.key_);
    }
    std::unordered_set<std::string> seen;
    for (El& c : el.children_) {
      if (!c.key_) continue;
      if (seen.insert(*c.key_).second) continue;
      std::string renamed;
      for (uint32_t n = 1;; ++n) {
        renamed = fmt::format("{}#dup{}", *c.key_, n);
        if (!all.contains(renamed) && !seen.contains(renamed)) break;
      }
      all.insert(renamed);
      seen.insert(renamed);
      c.key_ = std::move(renamed);
    }
  }
  for (El& c : el.children_) {
    if (!own_siblings_unique(c, scratch) || memo_duplicate(c, scratch) ||
        !own_children_clean(c, scratch))
      rename_later(c);
  }
}

}  // namespace

bool siblings_unique(std::span<const El> memo, std::span<const El> own,
                     std::vector<uint64_t>& scratch) {
  size_t keyed = 0;
  for (auto part : {memo, own}) {
    for (const El& c : part)
      keyed += c.key_.has_value();
  }
  if (keyed < 2) return true;
  if (keyed <= kDirectCompare) {
    std::string_view keys[kDirectCompare];
    size_t n = 0;
    for (auto part : {memo, own}) {
      for (const El& c : part) {
        if (!c.key_) continue;
        for (size_t i = 0; i < n; ++i) {
          if (keys[i] == *c.key_) return false;
        }
        keys[n++] = *c.key_;
      }
    }
    return true;
  }
  scratch.clear();
  for (auto part : {memo, own}) {
    for (const El& c : part) {
      if (c.key_) scratch.push_back(std::hash<std::string_view>{}(*c.key_));
    }
  }
  std::ranges::sort(scratch);
  return std::ranges::adjacent_find(scratch) == scratch.end();
}

bool subtree_keys_unique(const El& el, std::vector<uint64_t>& scratch) {
  if (memo_duplicate(el, scratch)) return false;
  const bool memo_only = el.memo_shared && el.children_.empty();
  if (!is_virtual_stack(el) && !memo_only && !own_siblings_unique(el, scratch)) return false;
  return own_children_clean(el, scratch);
}

bool clean(const El& el) {
  return subtree_keys_unique(el, t_scratch);
}

Report repair(El& el) {
  return repair_at(el, el.key_ ? std::string_view(*el.key_) : std::string_view("#0"));
}

Report repair_at(El& el, std::string_view path) {
  if (clean(el)) return {};
  Report report;
  collect(el, path, report);
  if (!report.empty()) rename_later(el);
  return report;
}

void warn_once(const Report& report) {
  for (const Duplicate& d : report) {
    if (!t_warned.insert(d.key).second) continue;
    base::log_line("quon: ", fmt::format("{}; the later one is renamed {}#dupN", d.message, d.key));
  }
}

Duplicate duplicate_row_key(std::string_view row_key, std::string_view list_path) {
  return {std::string(row_key),
          fmt::format("duplicate virtual row key {} under {}; give rows unique keys", row_key,
                      list_path)};
}

}  // namespace quon::runtime::commit::key_diagnostics
