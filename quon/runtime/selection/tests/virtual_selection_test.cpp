// The selectable text of a row built but not mounted: which elements give pieces, their paths
// and scopes, how consecutive pieces join, and the copy handlers found on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/selection/text_selection.h"
#include "quon/runtime/selection/virtual_selection.h"

namespace quon::runtime {
namespace virtual_selection_test {
namespace {

using selection::virtual_selection::CopyHandler;
using selection::virtual_selection::OffscreenText;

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

struct Collected {
  std::vector<OffscreenText> pieces;
  std::vector<CopyHandler> copies;
};

Collected collect(const El& row, const std::optional<std::string>& scope, bool no_select = false) {
  Collected c;
  selection::virtual_selection::collect_virtual_row_selection(row, "L", "k", 3, scope, no_select,
                                                              c.pieces, c.copies);
  return c;
}

std::vector<Piece> pieces(const std::vector<OffscreenText>& list) {
  std::vector<Piece> out;
  for (const OffscreenText& p : list)
    out.push_back(
        {p.full_path, p.path_in_row, p.text.content, p.scope_path, p.ordinal, p.tab_before});
  return out;
}

El sel(const char* text) {
  return el::text(text).selectable_text();
}

El with_copy(El el) {
  el.handlers_mut().copy = el::handler_set::Copy(
      [](const selection::TextSelection&) -> std::optional<std::string> { return "copied"; });
  return el;
}

TEST(VirtualSelection, CollectsSelectableTextInDocumentOrder) {
  // A title, a side-by-side pair (tab-joined), a stacked pair, a text not flagged selectable, a
  // secret and a field.
  El secret = el::text("hunter2").key("pw").selectable_text();
  secret.text_mut().concealed = true;
  El field = el::text_input(edit::TextEdit("typed"), text::Font{}).key("f");
  field.selectable = true;
  const El row = el::col()
                     .child(el::text("title").key("t").selectable_text())
                     .child(el::row().key("pair").child(sel("left")).child(sel("right")))
                     .child(el::col().key("stack").child(sel("up")).child(sel("down")))
                     .child(el::text("plain").key("n"))
                     .child(std::move(secret))
                     .child(std::move(field));
  const Collected c = collect(row, "L");
  const std::vector<Piece> want = {
      {"L/k/t", "t", "title", "L", 0, false},
      {"L/k/pair/#0", "pair/#0", "left", "L", 1, false},
      {"L/k/pair/#1", "pair/#1", "right", "L", 2, true},
      {"L/k/stack/#0", "stack/#0", "up", "L", 3, false},
      {"L/k/stack/#1", "stack/#1", "down", "L", 4, false},
  };
  EXPECT_EQ(pieces(c.pieces), want);
  EXPECT_EQ(c.pieces[0].row_index, 3u);
  EXPECT_EQ(c.pieces[0].row_key, "k");
  EXPECT_EQ(c.pieces[0].list_path, "L");
}

TEST(VirtualSelection, TabBeforeFollowsTheNearestContainer) {
  struct Case {
    const char* name;
    El row;
    std::vector<bool> tabs;
  };
  std::vector<Case> cases;
  cases.push_back({"row of two", el::row().child(sel("a")).child(sel("b")), {false, true}});
  cases.push_back({"column of two", el::col().child(sel("a")).child(sel("b")), {false, false}});
  cases.push_back({"row inside a column, then a text",
                   el::col().child(el::row().child(sel("p")).child(sel("q"))).child(sel("r")),
                   {false, true, false}});
  El own = sel("t");
  own = std::move(own).row().child(sel("u"));
  cases.push_back({"own text then a child in a row", std::move(own), {false, true}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Collected got = collect(c.row, "L");
    std::vector<bool> tabs;
    for (const OffscreenText& p : got.pieces)
      tabs.push_back(p.tab_before);
    EXPECT_EQ(tabs, c.tabs);
    for (size_t i = 0; i < got.pieces.size(); ++i)
      EXPECT_EQ(got.pieces[i].ordinal, i);
  }
}

TEST(VirtualSelection, ScopesPathsAndWhatGivesNothing) {
  // Only texts flagged selectable count, below a selectable element or not; a selectable element
  // is the scope of what lies below it.
  const El row = el::col()
                     .child(el::text("loose").key("a"))
                     .child(el::col()
                                .key("s")
                                .selectable_text()
                                .child(el::text("in").key("b").selectable_text())
                                .child(el::text("plain").key("c")))
                     .child(el::col().child(el::text("deep").key("b").selectable_text()));
  EXPECT_EQ(pieces(collect(row, std::nullopt).pieces),
            (std::vector<Piece>{{"L/k/s/b", "s/b", "in", "L/k/s", 0, false},
                                {"L/k/#2/b", "#2/b", "deep", std::nullopt, 1, false}}));
  // The row element's own piece has an empty inner path.
  const Collected self = collect(sel("whole"), "L");
  ASSERT_EQ(self.pieces.size(), 1u);
  EXPECT_EQ(self.pieces[0].full_path, "L/k");
  EXPECT_EQ(self.pieces[0].path_in_row, "");
  EXPECT_TRUE(collect(row, "L", true).pieces.empty());
}

TEST(VirtualSelection, HiddenSubtreesGiveNeitherPiecesNorCopyHandlers) {
  El hidden = with_copy(el::col().key("h").selectable_text().child(
      with_copy(el::text("secret").key("x").selectable_text())));
  hidden.hidden = true;
  const El row = with_copy(el::col().child(std::move(hidden)).child(sel("shown").key("v")));
  const Collected c = collect(row, "L");
  EXPECT_EQ(pieces(c.pieces), (std::vector<Piece>{{"L/k/v", "v", "shown", "L", 0, false}}));
  ASSERT_EQ(c.copies.size(), 1u);
  EXPECT_EQ(c.copies[0].first, "L/k");
  EXPECT_EQ(c.copies[0].second(selection::TextSelection{}), "copied");
}

TEST(VirtualSelection, FullPathJoinsListRowAndInnerPath) {
  const struct {
    selection::virtual_selection::VirtualEnd end;
    const char* want;
  } cases[] = {
      {{"feed", "m-42", "", 0, 0}, "feed/m-42"},
      {{"feed", "m-42", "#0/body", 0, 0}, "feed/m-42/#0/body"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.end.full_path(), c.want);
}

TEST(VirtualSelection, PieceLookupsByRowAndByRequestKey) {
  std::vector<OffscreenText> held;
  std::vector<CopyHandler> copies;
  for (const char* row : {"r1", "r2"}) {
    const El el =
        el::col().child(el::col().child(sel("t").key("title"))).child(sel("b").key("body"));
    selection::virtual_selection::collect_virtual_row_selection(el, "feed", row, 0, "feed", false,
                                                                held, copies);
  }
  EXPECT_TRUE(selection::virtual_selection::has_row_pieces(held, "r2"));
  EXPECT_FALSE(selection::virtual_selection::has_row_pieces(held, "r3"));
  const std::vector<const OffscreenText*> r2 =
      selection::virtual_selection::pieces_of_row(held, "r2");
  ASSERT_EQ(r2.size(), 2u);
  EXPECT_EQ(r2[0]->full_path, "feed/r2/#0/title");
  EXPECT_EQ(r2[1]->full_path, "feed/r2/body");
  // A request names a piece by its whole path, or by its key under keyed ancestors.
  const struct {
    const char* key;
    std::vector<std::string> found;
  } cases[] = {
      {"feed/r1/#0/title", {"feed/r1/#0/title"}},
      {"feed/r1/title", {"feed/r1/#0/title"}},
      {"r2/title", {"feed/r2/#0/title"}},
      {"title", {"feed/r1/#0/title", "feed/r2/#0/title"}},
      {"r3/title", {}},
      {"feed/r1/#1/title", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const OffscreenText* p : selection::virtual_selection::pieces_matching_key(held, c.key))
      found.push_back(p->full_path);
    EXPECT_EQ(found, c.found) << c.key;
  }
}

}  // namespace
}  // namespace virtual_selection_test
}  // namespace quon::runtime
