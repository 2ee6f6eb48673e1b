// Duplicate sibling keys: a fast test of a freshly built element tree, and where it fails a
// repair that reports every duplicate and renames the later ones, so that key paths stay
// distinct. Duplicates are never fatal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/el.h"

namespace quon::runtime::commit::key_diagnostics {

struct Duplicate {
  std::string key;
  std::string message;
};
using Report = std::vector<Duplicate>;

// True when no element of the subtree has two siblings with one key.
bool clean(const El& el);
// The duplicates of the tree, whose root path is its key or "#0"; later duplicates are renamed.
Report repair(El& el);
// The same for a subtree at `path`; an empty report when it is clean.
Report repair_at(El& el, std::string_view path);
// Prints one line per key not reported on this thread before.
void warn_once(const Report& report);

// The two tests `clean` is made of; `scratch` is reused for the hashes of long sibling lists.
bool subtree_keys_unique(const El& el, std::vector<uint64_t>& scratch);
bool siblings_unique(std::span<const El> memoised, std::span<const El> own,
                     std::vector<uint64_t>& scratch);

// The report entry of a virtual list row key that a list holds twice.
Duplicate duplicate_row_key(std::string_view row_key, std::string_view list_path);

}  // namespace quon::runtime::commit::key_diagnostics
