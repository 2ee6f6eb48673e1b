// Makers and a printed form of a rich model for the HTML tests.
#pragma once

#include <string>
#include <vector>

#include "quon/edit/tests/edit_fixture.h"
#include "quon/edit/text_edit.h"

namespace quon::edit::testing {

inline constexpr Block kP{model::kParagraph, 0};
inline constexpr Block kQ{model::kQuote, 0};
inline constexpr Block kC{model::kCodeBlock, 0};
inline Block bullet(uint8_t level) {
  return {model::kBulletList, level};
}
inline Block numbered(uint8_t level) {
  return {model::kNumberedList, level};
}

// The parts the import fills and the export reads.
struct Model {
  std::string text;
  std::vector<Block> blocks;
  std::vector<uint32_t> joined;
  std::vector<MarkRange> marks;
  bool operator==(const Model&) const = default;
};

inline Model model_of(const TextEdit& e) {
  return {e.text, e.blocks, e.joined, e.marks};
}

// A normalised edit of those parts.
inline TextEdit edit_of(const Model& m) {
  TextEdit e = TextEdit::from_parts(m.text, m.marks, m.blocks);
  e.joined = m.joined;
  e.sync_invariants();
  return e;
}

inline std::string describe(const Model& m) {
  std::string out = "text \"" + m.text + "\" blocks";
  for (const Block& b : m.blocks)
    out += " " + std::to_string(b.kind) + "/" + std::to_string(b.level);
  out += " joined";
  for (uint32_t j : m.joined)
    out += " " + std::to_string(j);
  out += " marks";
  for (const MarkRange& r : m.marks) {
    out += " " + std::to_string(r.mark.kind) + "[" + std::to_string(r.start) + "," +
           std::to_string(r.end) + ")";
    if (!r.mark.value.empty()) out += "=" + r.mark.value;
  }
  return out;
}

}  // namespace quon::edit::testing
