// The selectable text of a row built but not mounted, and the current selection named by key
// path in document order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/element/text_builders.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/selection/virtual_selection.h"

namespace quon::runtime {
namespace virtual_selection_test {
namespace {

using virtual_selection::HeldSelection;

struct Piece {
  std::string full_path, path_in_row, text;
  std::optional<std::string> scope;
  uint64_t ordinal;
  bool tab_before;
  friend bool operator==(const Piece&, const Piece&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Piece& p) {
    return os << p.full_path << " [" << p.path_in_row << "] '" << p.text << "' scope "
              << p.scope.value_or("-") << " #" << p.ordinal << (p.tab_before ? " tab" : "");
  }
};

std::vector<Piece> pieces(const HeldSelection& held) {
  std::vector<Piece> out;
  for (const virtual_selection::OffscreenText& p : held.pieces)
    out.push_back(
        {p.full_path, p.path_in_row, p.text.content, p.scope_path, p.ordinal, p.tab_before});
  return out;
}

TEST(VirtualSelection, CollectsSelectableTextInDocumentOrder) {
  // A row: a title, a side-by-side pair (tab-joined), a stacked pair (newline-joined), a
  // secret, a field and a text outside every scope.
  El secret = el::text("hunter2").key("pw");
  secret.text_mut().concealed = true;
  const El row = el::col()
                     .child(el::text("title").key("t"))
                     .child(el::row().key("pair").child(el::text("left")).child(el::text("right")))
                     .child(el::col().key("stack").child(el::text("up")).child(el::text("down")))
                     .child(std::move(secret))
                     .child(el::text_input(edit::TextEdit("typed"), text::Font{}).key("f"));
  HeldSelection held;
  held.scope = "L";
  virtual_selection::collect_virtual_row_selection(row, "L", "k", 3, std::nullopt, false, held);
  const std::vector<Piece> want = {
      {"L/k/t", "t", "title", "L", 0, false},
      {"L/k/pair/#0", "pair/#0", "left", "L", 1, false},
      {"L/k/pair/#1", "pair/#1", "right", "L", 2, true},
      {"L/k/stack/#0", "stack/#0", "up", "L", 3, false},
      {"L/k/stack/#1", "stack/#1", "down", "L", 4, false},
  };
  EXPECT_EQ(pieces(held), want);
  EXPECT_EQ(held.pieces[0].row_index, 3u);
  EXPECT_FALSE(held.end_piece);
}

TEST(VirtualSelection, ScopeAndHeldEnd) {
  // Without a list scope only texts under a selectable element of the row count; that element
  // is their scope. The held end marks its piece, or the row's first when it names the row.
  const El row = el::col()
                     .child(el::text("loose").key("a"))
                     .child(el::col().key("s").selectable_text().child(el::text("in").key("b")));
  struct Case {
    std::optional<std::string> end;
    std::optional<size_t> piece;
  };
  for (const Case& c : {Case{"L/k/s/b", 0}, Case{"L/k", 0}, Case{"L/k/a", std::nullopt},
                        Case{std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.end.value_or("none"));
    HeldSelection held;
    virtual_selection::collect_virtual_row_selection(row, "L", "k", 0, c.end, false, held);
    EXPECT_EQ(pieces(held), (std::vector<Piece>{{"L/k/s/b", "s/b", "in", "L/k/s", 0, false}}));
    EXPECT_EQ(held.end_piece, c.piece);
  }
  HeldSelection none;
  none.scope = "L";
  virtual_selection::collect_virtual_row_selection(row, "L", "k", 0, std::nullopt, true, none);
  EXPECT_TRUE(none.pieces.empty());
}

struct App {};

El view(const App&, Cx&) {
  return el::col()
      .key("root")
      .child(el::text("one").key("a").h(10))
      .child(el::text("two").key("b").h(10));
}

TEST(VirtualSelection, CurrentSelectionByKeyPathInDocumentOrder) {
  Runtime<App> rt(App{}, view, true, 100, 100, 1);
  rt.commit(Tx{});
  auto id_of = [&](std::string_view path) { return rt.path_ids.path_ids.at(std::string(path)); };
  rt.paint_state.selection_ranges = {
      {id_of("root/b"), {0, 2}}, {id_of("root/a"), {1, 3}}, {NodeId{12345}, {0, 1}}};
  const std::vector<commit::SelectionRange> got = selection::current_selection(rt);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key_path, "root/a");
  EXPECT_EQ(got[0].start, 1u);
  EXPECT_EQ(got[0].end, 3u);
  EXPECT_EQ(got[1].key_path, "root/b");
}

}  // namespace
}  // namespace virtual_selection_test
}  // namespace quon::runtime
