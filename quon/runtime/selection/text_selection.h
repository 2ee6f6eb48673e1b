// The selection as handlers see it: the selected pieces in document order and their joined
// text, shared by reference count and never changed once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quon::runtime::selection {

struct SelectedText {
  std::string path;  // the element's key path (relative to a row or copy root when so built)
  std::string text;  // the slice as copied; empty when the slice gives nothing
  std::optional<std::string> key;
  uint64_t start = 0, end = 0;
  uint64_t len = 0;    // of the element's whole text
  bool whole = false;  // the range covers the element's copyable text
  friend bool operator==(const SelectedText&, const SelectedText&) = default;
};

struct TextSelection {
  std::vector<SelectedText> pieces;
  std::string text;
  bool backward = false;  // the focus lies before the anchor
};

}  // namespace quon::runtime::selection
