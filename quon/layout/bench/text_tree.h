// The benchmark tree: nested flex columns and rows over text-like leaves. tools/layout_bench
// builds the same tree for the peer engine; keep the two generators in step.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "quon/layout/tests/test_host.h"

namespace quon::layout::bench {

using namespace quon::layout::engine;

constexpr int kSections = 50, kRows = 10, kLeaves = 19;
constexpr float kCharWidth = 7.0f, kLineHeight = 16.0f, kSpace = 4.0f;

// Word lengths (in characters) of leaf k; `variant` changes the text.
inline std::vector<int> leaf_words(int k, int variant) {
  int count = 1 + (k * 13 + variant * 5) % 8;
  std::vector<int> w;
  for (int j = 0; j < count; ++j)
    w.push_back(2 + (k * 31 + j * 17 + variant) % 7);
  return w;
}

// Greedy line breaking of fixed-width glyphs: what a simple text system would report.
inline Size<float> measure_words(const std::vector<int>& words, const OptSize& known,
                                 const Size<AvailableSpace>& avail) {
  float limit = known.width                                            ? *known.width
                : avail.width.kind == AvailableSpace::Kind::Definite   ? avail.width.value
                : avail.width.kind == AvailableSpace::Kind::MinContent ? 0.0f
                                                                       : INFINITY;
  float widest = 0, line = 0;
  int lines = 1;
  for (size_t i = 0; i < words.size(); ++i) {
    float w = float(words[i]) * kCharWidth;
    if (line > 0 && line + kSpace + w > limit) {
      widest = std::max(widest, line);
      line = w;
      ++lines;
    } else {
      line = line > 0 ? line + kSpace + w : w;
    }
  }
  widest = std::max(widest, line);
  return {known.width.value_or(widest), known.height.value_or(float(lines) * kLineHeight)};
}

struct TextTree {
  testing::TestTree tree;
  NodeId root = 0;
  std::vector<NodeId> leaves;
  std::vector<int> variant;

  void set_leaf_text(size_t index, int v) {
    variant[index] = v;
    auto words = leaf_words(int(index), v);
    tree.node(leaves[index]).measure = [words](const OptSize& known,
                                               const Size<AvailableSpace>& avail) {
      return measure_words(words, known, avail);
    };
    tree.mark_dirty(leaves[index]);
  }
};

inline TextTree build_text_tree() {
  TextTree t;
  std::vector<NodeId> sections;
  int leaf_index = 0;
  for (int s = 0; s < kSections; ++s) {
    std::vector<NodeId> rows;
    for (int r = 0; r < kRows; ++r) {
      std::vector<NodeId> cells;
      for (int l = 0; l < kLeaves; ++l, ++leaf_index) {
        Style leaf;
        leaf.flex_shrink = 1;
        leaf.flex_grow = (leaf_index % 2) ? 1.0f : 0.0f;
        NodeId id = t.tree.add_leaf(leaf, {});
        t.leaves.push_back(id);
        t.variant.push_back(0);
        cells.push_back(id);
      }
      Style row;
      row.flex_direction = FlexDirection::Row;
      row.gap.width = LengthPercentage::points(4);
      row.padding = {LengthPercentage::points(2), LengthPercentage::points(2),
                     LengthPercentage::points(2), LengthPercentage::points(2)};
      rows.push_back(t.tree.add(row, cells));
    }
    Style section;
    section.flex_direction = FlexDirection::Column;
    section.gap.height = LengthPercentage::points(2);
    section.padding = {LengthPercentage::points(4), LengthPercentage::points(4),
                       LengthPercentage::points(4), LengthPercentage::points(4)};
    sections.push_back(t.tree.add(section, rows));
  }
  Style root;
  root.flex_direction = FlexDirection::Column;
  root.size.width = Dimension::points(1200);
  t.root = t.tree.add(root, sections);
  for (size_t i = 0; i < t.leaves.size(); ++i)
    t.set_leaf_text(i, 0);
  return t;
}

inline void lay_out(TextTree& t) {
  t.tree.compute(t.root, {AvailableSpace::definite(1200), AvailableSpace::max_content()});
}

}  // namespace quon::layout::bench
