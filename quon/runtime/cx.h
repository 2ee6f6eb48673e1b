// The view context: what a view may consult while it builds its tree, and what it hands back
// besides the tree (layout reads, reduced motion, time scale, the raised flag).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/color.h"
#include "quon/element/rc.h"
#include "quon/element/scroll_bars.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/types.h"

namespace quon::runtime {

struct TrackedCaret {
  std::optional<std::string> key;
  std::array<float, 4> rect{};
};

// The selection's rectangles at the last layout-read check.
using SelectionBoxes = Rc<const std::vector<Box>>;

// A list that hands out one writer or many readers at a time; a conflicting borrow is a
// programming error and stops the program.
class ReadList {
 public:
  ReadList() = default;
  // A copy taken under a shared borrow, with a fresh flag.
  ReadList(const ReadList& o);
  ReadList& operator=(const ReadList&) = delete;
  ReadList(ReadList&&) noexcept = default;
  ReadList& operator=(ReadList&&) noexcept = default;

  class Mut {
   public:
    explicit Mut(ReadList& list);
    ~Mut();
    Mut(const Mut&) = delete;
    Mut& operator=(const Mut&) = delete;
    std::vector<frame::ReadRecord>& operator*() { return list_.reads_; }
    std::vector<frame::ReadRecord>* operator->() { return &list_.reads_; }

   private:
    ReadList& list_;
  };
  class Ref {
   public:
    explicit Ref(const ReadList& list);
    ~Ref();
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    const std::vector<frame::ReadRecord>& operator*() const { return list_.reads_; }
    const std::vector<frame::ReadRecord>* operator->() const { return &list_.reads_; }

   private:
    const ReadList& list_;
  };
  Mut borrow_mut() { return Mut(*this); }
  Ref borrow() const { return Ref(*this); }
  std::vector<frame::ReadRecord> take();

 private:
  std::vector<frame::ReadRecord> reads_;
  mutable int32_t borrows_ = 0;  // -1: borrowed for writing
};

struct Cx {
  Cx() = default;
  Cx(Cx&&) = default;
  Cx& operator=(Cx&&) = default;

  TrackedCaret tracked_caret;
  float scale = 1;
  bool dark = true;
  frame::SeenRects seen_rects;
  SelectionBoxes selection_boxes;
  std::array<Color, 4> accent{};
  ReadList layout_reads;
  float titlebar_inset = 0;
  float time_scale = 1;
  element::scroll_bars::Style scroll_bar_style{};
  bool system_reduced_motion = false;
  bool reduced_motion = false;
  bool requested = false;

  // A full copy for a view built inside this one; the selection list is shared.
  Cx nested() const;
  // Folds a nested context's outputs back: its reduced motion and time scale replace ours, its
  // raised flag adds to ours, its layout reads join ours once per key and reader.
  void merge_child(Cx inner);

 private:
  // Copies are made only by nested().
  Cx(const Cx&) = default;
};

}  // namespace quon::runtime
