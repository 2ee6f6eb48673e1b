// Select-all and the copied text across a virtual list whose rows are mostly not mounted: the
// join of live elements, held pieces and rows collected on the spot, its caps, copy handlers,
// the selection requests handlers make, and the visible-rows reports of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/row_source.h"
#include "quon/element/selection_change.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/keyboard.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {
namespace copy_test {
namespace {

namespace vs = selection::virtual_selection;
using Request = el::tx::SelectionRequest;
constexpr std::string_view kList = "root/doc/scroll/list";

// A scope "doc": a text above a scrolled virtual list of two-cell rows and a text below it;
// with `misc`, a second region outside the scope with two loose texts and a field.
struct Doc {
  uint64_t rows = 25;
  std::function<std::string(uint64_t, int)> cell;  // "name i" and "value i" unless given
  bool bare = false;                               // no text above or below the list
  bool misc = false;
  std::shared_ptr<std::vector<uint64_t>> builds = std::make_shared<std::vector<uint64_t>>();
  std::shared_ptr<std::vector<std::pair<uint32_t, uint32_t>>> reports =
      std::make_shared<std::vector<std::pair<uint32_t, uint32_t>>>();
  std::shared_ptr<std::vector<element::SelectionChange>> events =
      std::make_shared<std::vector<element::SelectionChange>>();
  el::handler_set::Copy copy;  // on the scope, when given
};

std::string cell_of(const Doc& d, uint64_t i, int c) {
  if (d.cell) return d.cell(i, c);
  return (c == 0 ? "name " : "value ") + std::to_string(i);
}

El doc_view(const Doc& d, Cx&) {
  El list = el::col()
                .key("list")
                .w_full()
                .growth(GrowthSpec{})
                .virtualize(40)
                .virtual_rows(RowSource::of(
                    [](const Doc& a) { return a.rows; },
                    [](const Doc&, uint64_t i) { return "r" + std::to_string(i); },
                    [](const Doc& a, uint64_t i) {
                      a.builds->push_back(i);
                      return el::row()
                          .h(40)
                          .child(el::text(cell_of(a, i, 0)).key("a").w(80).h(16).selectable_text())
                          .child(el::text(cell_of(a, i, 1)).key("b").w(80).h(16).selectable_text());
                    }));
  list.handlers_mut().on_visible_rows =
      el::handler_set::VisibleRows([](States s, uint32_t from, uint32_t to) {
        s.get<Doc>().reports->emplace_back(from, to);
        return false;
      });
  El doc = el::col().key("doc").selectable_text();
  if (d.copy) doc.handlers_mut().copy = d.copy;
  if (!d.bare) doc = std::move(doc).child(el::text("above").key("above").h(10).selectable_text());
  doc =
      std::move(doc).child(el::col().key("scroll").h(80).w_full().scroll().child(std::move(list)));
  if (!d.bare) doc = std::move(doc).child(el::text("below").key("below").h(10).selectable_text());
  El root = el::col().key("root").child(std::move(doc));
  if (d.misc) {
    El misc = el::col().key("misc");
    misc.handlers_mut().on_selection_change =
        el::handler_set::Selection([events = d.events](States, const element::SelectionChange& c,
                                                       Tx&) { events->push_back(c); });
    root = std::move(root).child(
        std::move(misc)
            .child(el::text("abcdef").key("t1").selectable_text().h(12))
            .child(el::text("ab\xc3\xa9z").key("t2").selectable_text().h(12))
            .child(el::text_input(edit::TextEdit("typed"), text::Font{}).key("field").h(12)));
  }
  return root;
}

struct Rig {
  explicit Rig(Doc doc = {}) : rt(std::move(doc), doc_view, true, 300, 400, 1) {
    frame::own(rt).interaction_log = true;
    commit();
    commit();
  }
  void commit() { rt.commit(Tx{}); }
  void scroll_to(double y) {
    scroll::own(rt).scrolls[rt.path_ids.path_ids.at("root/doc/scroll")].offset_y = y;
    commit();
    commit();
  }
  const VirtualList& list() { return rt.commit_state.virtual_lists.at(std::string(kList)); }
  Doc& doc() { return rt.state; }
  // The text select-all and copy must give: the rows' cells side by side, rows stacked.
  std::string reference(uint64_t from = 0, uint64_t to = ~uint64_t(0)) {
    std::string out = doc().bare ? "" : "above\n";
    for (uint64_t i = from; i < std::min(to, doc().rows); ++i)
      out += cell_of(doc(), i, 0) + "\t" + cell_of(doc(), i, 1) + "\n";
    if (!doc().bare)
      out += "below";
    else if (!out.empty())
      out.pop_back();
    return out;
  }
  bool holds_nothing() {
    for (const auto& [path, held] : rt.selection_stage.held_selections)
      if (!held.held_row_keys.empty() || !held.held_pieces.empty() || !held.copy_handlers.empty())
        return false;
    return true;
  }
  std::vector<std::string> held_rows() {
    const auto it = rt.selection_stage.held_selections.find(std::string(kList));
    if (it == rt.selection_stage.held_selections.end()) return {};
    std::vector<std::string> keys = it->second.held_row_keys;
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  bool logged(const std::string& line) {
    return std::find(rt.log.begin(), rt.log.end(), line) != rt.log.end();
  }
  void request(Request r) { selection::apply_selection_request(rt, r); }
  const selection::SelectionState& state() { return rt.selection_stage.state; }

  Runtime<Doc> rt;
};

Request range(std::string key, uint64_t from, uint64_t to) {
  return {Request::Kind::SelectRange, std::move(key), from, to, false};
}
Request all_of(std::string key) {
  return {Request::Kind::SelectAll, std::move(key), 0, 0, false};
}

TEST(SelectAllAndCopy, AScopeAroundAListCopiesEveryRowAndHoldsNone) {
  Rig rig;
  ASSERT_EQ(rig.list().window_start, 0u);
  ASSERT_LT(rig.list().window_end, 10u) << "most rows are not mounted";
  const uint64_t mounted = rig.list().window_end;
  ASSERT_TRUE(selection::select_all(rig.rt));
  EXPECT_TRUE(rig.logged("select all root/doc"));
  EXPECT_TRUE(rig.holds_nothing()) << "both ends are mounted texts";
  rig.doc().builds->clear();
  EXPECT_EQ(selection::selected_text(rig.rt), rig.reference());
  // Every unmounted row was built once, on the spot, and none is held afterwards.
  std::vector<uint64_t> want;
  for (uint64_t i = mounted; i < 25; ++i)
    want.push_back(i);
  EXPECT_EQ(*rig.doc().builds, want);
  EXPECT_TRUE(rig.holds_nothing());

  // The pieces in document order: above, the mounted rows' cells, the collected rows', below.
  const selection::Shared t = selection::virtual_selection_text(rig.rt);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->pieces.size(), 2 + 2 * 25u);
  EXPECT_EQ(t->pieces.front().path, "root/doc/above");
  EXPECT_EQ(t->pieces[1].path, std::string(kList) + "/r0/a");
  EXPECT_EQ(t->pieces[2 * mounted + 1].path,
            std::string(kList) + "/r" + std::to_string(mounted) + "/a");
  EXPECT_EQ(t->pieces[50].path, std::string(kList) + "/r24/b");
  EXPECT_EQ(t->pieces.back().path, "root/doc/below");
  EXPECT_TRUE(t->pieces[50].whole);
  EXPECT_FALSE(t->backward);
}

TEST(SelectAllAndCopy, ACopyHandlerOverBothEndsGetsPiecesRelativeToItself) {
  auto got = std::make_shared<std::vector<std::vector<selection::SelectedText>>>();
  auto answer = std::make_shared<std::optional<std::string>>();
  Doc d;
  d.copy = el::handler_set::Copy([got, answer](const selection::TextSelection& t) {
    got->push_back(t.pieces);
    return *answer;
  });
  Rig rig(std::move(d));
  ASSERT_TRUE(selection::select_all(rig.rt));
  // Across unmounted rows: the built selection, its paths relative to the scope.
  EXPECT_EQ(selection::selected_text(rig.rt), rig.reference()) << "a handler's none falls back";
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->back().front().path, "above");
  EXPECT_EQ(got->back()[1].path, "scroll/list/r0/a");
  EXPECT_EQ(got->back().back().path, "below");
  *answer = "own";
  EXPECT_EQ(selection::selected_text(rig.rt), "own");

  // Within mounted rows: one piece per selectable element of the scope, unselected ones empty.
  *answer = std::nullopt;
  rig.request(range("root/doc/above", 2, 5));
  EXPECT_EQ(selection::selected_text(rig.rt), "ove");
  const std::vector<selection::SelectedText>& pieces = got->back();
  ASSERT_EQ(pieces.size(), 2 + 2 * rig.list().window_end);
  EXPECT_EQ(pieces[0].path, "above");
  EXPECT_EQ(pieces[0].text, "ove");
  EXPECT_EQ(pieces[0].start, 2u);
  EXPECT_EQ(pieces[1].path, "scroll/list/r0/a");
  EXPECT_EQ(pieces[1].start, 0u);
  EXPECT_EQ(pieces[1].end, 0u);
  EXPECT_EQ(pieces[1].text, "");
  EXPECT_EQ(pieces.back().path, "below");
}

TEST(SelectAllAndCopy, TheCapsStopTheWalk) {
  {
    SCOPED_TRACE("rows");
    Doc d;
    d.rows = 20'010;
    Rig rig(std::move(d));
    const uint64_t mounted = rig.list().window_end;
    ASSERT_TRUE(selection::select_all(rig.rt));
    rig.doc().builds->clear();
    const std::optional<std::string> text = selection::selected_text(rig.rt);
    ASSERT_TRUE(text);
    EXPECT_EQ(rig.doc().builds->size(), vs::kRowCap);
    // Up to the last collected row, without a separator after it and without the text below.
    std::string want = rig.reference(0, mounted + vs::kRowCap);
    want.resize(want.size() - std::string("\nbelow").size());
    EXPECT_EQ(*text, want);
  }
  {
    SCOPED_TRACE("bytes");
    Doc d;
    d.rows = 30;
    // 43,691 three-byte characters a cell from row 10 on, which is not mounted: the 20 rows
    // give about 5 MiB.
    d.cell = [](uint64_t i, int) {
      if (i < 10) return std::string("short");
      std::string s;
      for (int k = 0; k < 43'691; ++k)
        s += "\xe2\x82\xac";
      return s;
    };
    Rig rig(std::move(d));
    ASSERT_TRUE(selection::select_all(rig.rt));
    const std::string full = rig.reference();
    ASSERT_GT(full.size(), 5u << 20);
    const std::optional<std::string> text = selection::selected_text(rig.rt);
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), vs::kTextCap);
    EXPECT_GT(text->size() + 3, vs::kTextCap) << "no further character would fit";
    EXPECT_EQ(full.compare(0, text->size(), *text), 0);
    EXPECT_NE(uint8_t(full[text->size()]) & 0xC0, 0x80) << "cut at a character start";
  }
}

TEST(SelectAllAndCopy, PushCappedAndOffscreenPieces) {
  const uint64_t cap = vs::kTextCap;
  const struct {
    uint64_t have;
    std::optional<char32_t> separator;
    std::string piece;
    uint64_t appended;
    bool reached;
  } cases[] = {
      {cap - 4, std::nullopt, "abcdef", 4, true},
      {cap - 1, U'\n', "x", 1, true},  // the separator fits, the piece does not
      {cap, U'\n', "x", 0, true},
      {0, std::nullopt, "0123456789", 10, false},
      {cap - 1, std::nullopt, "\xc3\xa9", 0, true},  // a two-byte character stays out whole
      {cap - 3, U'\t', "\xc3\xa9z", 3, true},
  };
  for (const auto& c : cases) {
    std::string text(c.have, 'x');
    EXPECT_EQ(vs::push_capped(text, c.piece, c.separator, cap), c.reached) << c.have;
    EXPECT_EQ(text.size(), c.have + c.appended) << c.have;
  }

  vs::OffscreenText p;
  p.full_path = "list/r1/#0";
  p.text.content = "hello";
  p.key = "k";
  const struct {
    std::optional<std::string_view> root;
    const char* path;
  } roots[] = {
      {"list", "r1/#0"}, {"lis", "list/r1/#0"}, {"list/r1/#0", ""}, {std::nullopt, "list/r1/#0"}};
  for (const auto& r : roots)
    EXPECT_EQ(vs::offscreen_piece(p, 0, 5, r.root).path, r.path);
  const selection::SelectedText whole = vs::offscreen_piece(p, 0, 5, std::nullopt);
  EXPECT_TRUE(whole.whole);
  EXPECT_EQ(whole.text, "hello");
  EXPECT_EQ(whole.key, "k");
  EXPECT_FALSE(vs::offscreen_piece(p, 2, 2, std::nullopt).whole);
  p.text.excluded = {{0, 1}};
  EXPECT_TRUE(vs::offscreen_piece(p, 1, 5, std::nullopt).whole)
      << "the uncopied start is not needed";
  EXPECT_EQ(vs::offscreen_piece(p, 0, 5, std::nullopt).text, "ello");
}

// Separators by the elements' boxes: stacked texts take a newline, none after a text ending in
// one; cells side by side take a tab; a fully uncopied text adds an empty piece.
struct Paras {};
El paras_view(const Paras&, Cx&) {
  const auto text = [](const char* s, const char* key) {
    return el::text(s).key(key).selectable_text();
  };
  El hidden = text("secret", "x").h(12);
  hidden.text_mut().excluded = {{0, 6}};
  return el::col().key("root").child(el::col()
                                         .key("p")
                                         .selectable_text()
                                         .child(text("one\n", "p1").h(24))
                                         .child(text("two", "p2").h(12))
                                         .child(el::row()
                                                    .key("cells")
                                                    .child(text("c1", "c1").w(50).h(12))
                                                    .child(text("c2", "c2").w(50).h(12)))
                                         .child(std::move(hidden))
                                         .child(el::text("not selectable").key("n").h(12))
                                         .child(text("tail", "p3").h(12)));
}

TEST(SelectAllAndCopy, JoinsByLayoutAndCopiedText) {
  Runtime<Paras> rt(Paras{}, paras_view, true, 300, 300, 1);
  rt.commit(Tx{});
  ASSERT_TRUE(selection::select_all(rt));
  EXPECT_EQ(selection::selected_text(rt), "one\ntwo\nc1\tc2\ntail");
  const selection::Shared snap = selection::selection_snapshot(rt);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->pieces.size(), 6u);
  EXPECT_EQ(snap->pieces[4].text, "");
}

TEST(SelectAll, ScopesRememberedAndLooseTexts) {
  Doc d;
  d.misc = true;
  Rig rig(std::move(d));
  // Two regions and no selection: nothing to choose.
  EXPECT_FALSE(selection::select_all(rig.rt));
  EXPECT_FALSE(rig.state().anchor_path);
  // A loose text selects exactly itself, and is remembered across a cleared selection.
  rig.request(range("root/misc/t1", 1, 2));
  ASSERT_TRUE(selection::select_all(rig.rt));
  EXPECT_TRUE(rig.logged("select all root/misc/t1"));
  EXPECT_EQ(selection::selected_text(rig.rt), "abcdef");
  rig.request({Request::Kind::ClearSelection, {}, 0, 0, false});
  EXPECT_FALSE(rig.state().anchor_path);
  EXPECT_EQ(rig.state().remembered_scope, "root/misc/t1");
  ASSERT_TRUE(selection::select_all(rig.rt));
  EXPECT_EQ(selection::selected_text(rig.rt), "abcdef");
  // The anchor in the scope selects the scope.
  rig.request(range("root/doc/below", 0, 1));
  ASSERT_TRUE(selection::select_all(rig.rt));
  EXPECT_EQ(selection::selected_text(rig.rt), rig.reference());
}

TEST(SelectionRequests, RangesAreClampedToCharacters) {
  Doc d;
  d.misc = true;
  Rig rig(std::move(d));
  const struct {
    const char* key;
    uint64_t from, to, anchor, focus;
  } cases[] = {
      {"root/misc/t1", 5, 2, 5, 5},
      {"root/misc/t1", 2, 100, 2, 6},
      {"root/misc/t2", 3, 4, 2, 4},  // byte 3 is inside the two-byte character
      {"misc/t1", 1, 3, 1, 3},       // a key naming the element as a flight key does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    rig.request(range(c.key, c.from, c.to));
    ASSERT_TRUE(rig.state().anchor_path);
    EXPECT_EQ(*rig.state().anchor_path, c.key[0] == 'r' ? c.key : std::string("root/") + c.key);
    EXPECT_EQ(rig.state().anchor_offset, c.anchor);
    EXPECT_EQ(rig.state().focus_offset, c.focus);
    EXPECT_FALSE(rig.state().focus);
  }
  // A key naming a field goes to the rows, where nothing matches: the selection stays.
  rig.doc().builds->clear();
  rig.request(range("root/misc/field", 0, 2));
  EXPECT_EQ(rig.state().anchor_path, "root/misc/t1");
  EXPECT_EQ(rig.state().focus_offset, 3u);
  EXPECT_EQ(rig.doc().builds->size(), 25 - rig.list().window_end) << "every unmounted row looked";
}

TEST(SelectionRequests, KeysIntoUnmountedRowsCollectOnlyTheRowsTheyName) {
  Rig rig;
  ASSERT_GE(rig.list().window_end, 1u);
  ASSERT_LT(rig.list().window_end, 9u);
  rig.doc().builds->clear();
  rig.request(all_of("list/r9/a"));
  EXPECT_EQ(*rig.doc().builds, std::vector<uint64_t>{9});
  EXPECT_EQ(rig.state().anchor_path, std::string(kList) + "/r9/a");
  EXPECT_EQ(selection::selected_text(rig.rt), "name 9");
  EXPECT_EQ(rig.held_rows(), std::vector<std::string>{"r9"});
  // A range in an unmounted row's text.
  rig.request(range("list/r12/b", 2, 5));
  EXPECT_EQ(selection::selected_text(rig.rt), "lue");
  EXPECT_EQ(rig.held_rows(), std::vector<std::string>{"r12"});
  ASSERT_TRUE(rig.state().anchor_virtual);
  EXPECT_EQ(rig.state().anchor_virtual->row_index, 12u);
  // A whole unmounted row: its first to its last piece.
  rig.request(all_of(std::string(kList) + "/r20"));
  EXPECT_EQ(selection::selected_text(rig.rt), "name 20\tvalue 20");
}

TEST(SelectionRequests, SelectAllOverAThousandRowsHoldsOnlyTheEndRows) {
  Doc d;
  d.rows = 1000;
  d.bare = true;
  Rig rig(std::move(d));
  rig.scroll_to(20'000);
  ASSERT_GT(rig.list().window_start, 0u);
  ASSERT_LT(rig.list().window_end, 999u);
  rig.doc().builds->clear();
  rig.request(all_of("root/doc"));
  std::vector<uint64_t> builds = *rig.doc().builds;
  std::sort(builds.begin(), builds.end());
  EXPECT_EQ(builds, (std::vector<uint64_t>{0, 999}));
  EXPECT_EQ(rig.held_rows(), (std::vector<std::string>{"r0", "r999"}));
  EXPECT_EQ(rig.state().anchor_path, std::string(kList) + "/r0/a");
  ASSERT_TRUE(rig.state().focus);
  EXPECT_EQ(rig.state().focus->first, std::string(kList) + "/r999/b");
  const std::optional<std::string> text = selection::selected_text(rig.rt);
  EXPECT_EQ(text, rig.reference());
  // Clearing keeps the remembered scope; select-all finds it again.
  rig.request({Request::Kind::ClearSelection, {}, 0, 0, false});
  EXPECT_TRUE(rig.holds_nothing());
  EXPECT_EQ(rig.state().remembered_scope, "root/doc");
  ASSERT_TRUE(selection::select_all(rig.rt));
  EXPECT_EQ(rig.held_rows(), (std::vector<std::string>{"r0", "r999"}));
}

TEST(SelectionRequests, AHandlersRequestIsAppliedByTheTurn) {
  for (const bool now : {false, true}) {
    SCOPED_TRACE(now);
    Doc d;
    d.misc = true;
    Rig rig(std::move(d));
    bool asked = false;
    rig.rt.poll = [&](Doc&, Tx& tx, double) {
      if (!std::exchange(asked, true)) tx.select_range("root/misc/t1", 1, 4, now);
      return false;
    };
    frame::run(rig.rt, 0.016, 0.016);
    frame::run(rig.rt, 0.016, 0.016);
    EXPECT_EQ(selection::selected_text(rig.rt), "bcd");
    // Told at once the listener is not told later.
    EXPECT_EQ(rig.doc().events->size(), now ? 0u : 1u);
  }
}

TEST(VisibleRows, EachNewWindowIsReportedOnceAndOnlyTheLatestWaits) {
  Rig rig;
  auto& queue = input::own(rig.rt).actions;
  queue.entries.clear();
  EXPECT_TRUE(selection::update_virtual_windows(rig.rt));
  EXPECT_FALSE(selection::update_virtual_windows(rig.rt)) << "unchanged rows queue nothing";
  ASSERT_EQ(queue.size(), 1u);
  const auto* first = std::get_if<input::act::VisibleRange>(&queue.entries[0].action);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key, kList);
  EXPECT_EQ(std::pair(first->start, first->end), rig.list().visible_range(false, 0));

  // Two scrolls before the queue runs: one report, the latest, behind the other actions.
  const NodeId view = rig.rt.path_ids.path_ids.at("root/doc/scroll");
  scroll::own(rig.rt).scrolls[view].offset_y = 200;
  EXPECT_TRUE(selection::update_virtual_windows(rig.rt));
  queue.push(input::act::Focus{"root"});
  scroll::own(rig.rt).scrolls[view].offset_y = 400;
  EXPECT_TRUE(selection::update_virtual_windows(rig.rt));
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<input::act::Focus>(queue.entries[0].action));
  const auto* last = std::get_if<input::act::VisibleRange>(&queue.entries[1].action);
  ASSERT_TRUE(last);
  EXPECT_EQ(std::pair(last->start, last->end), rig.list().visible_range(false, 400));
  // Pinned to its end, the list reports its last rows whatever the offset.
  scroll::own(rig.rt).scrolls[view].pinned = true;
  EXPECT_TRUE(selection::update_virtual_windows(rig.rt));
  const auto* pinned = std::get_if<input::act::VisibleRange>(&queue.entries.back().action);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->end, 25u);
}

}  // namespace
}  // namespace copy_test
}  // namespace quon::runtime
