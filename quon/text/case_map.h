// Full Unicode case mapping of UTF-8 text in the root locale, with the map from source
// character offsets to offsets in the mapped text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quon::text {

enum class Case : uint8_t { Upper = 0, Lower = 1 };

struct CaseMapped {
  std::string text;
  // (source offset, mapped offset) of every source character in order, then (source length,
  // mapped length).
  std::vector<std::pair<uint32_t, uint32_t>> offsets;
};

// Context-sensitive mappings (the final sigma) apply to the whole string; each character's
// mapped offset advances by the length of that character's own mapping.
CaseMapped map_case(std::string_view source, Case which);

}  // namespace quon::text
