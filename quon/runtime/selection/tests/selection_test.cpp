// The selection model: key paths across rebuilds, the keep rule, order keys, and the selection
// kept, re-homed or dropped by the commits of a headless run, with its ranges and the change
// events listeners get through dispatch.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/selection_change.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/selection/selectable.h"
#include "quon/runtime/selection/selection.h"

namespace quon::runtime {
namespace selection_test {
namespace {

using selection::Range;
using selection::ResolvedEnd;

TEST(SameKeyedPath, UnkeyedWrappersBetweenKeyedAncestorsDoNotMatter) {
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"a/#0/b", "a/#2/#1/b", true},
      {"a/b", "a/b", true},
      {"a/b/#0", "a/b/#0", true},
      {"a/b/#0", "a/b/#1", false},  // the chain below the last keyed segment must stay
      {"a/b", "a/c", false},
      {"#0/#1", "#0/#1", false},  // no keyed segment matches nothing
      {"a/b/#0", "a/#3/b/#0", true},
      {"a/b", "a/b/c", false},
      {"a/b/#0", "a/b", false},
      {"x/a/b", "a/b", false},
      {"list/row-17/#0/#2", "list/#4/row-17/#0/#2", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selection::selectable::same_keyed_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(selection::selectable::same_keyed_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(Kept, PrefixesAndCharacterBoundaries) {
  const struct {
    const char *old_text, *new_text;
    uint64_t k;
    bool kept;
  } cases[] = {
      {"hello", "hello world", 0, true},
      {"hello", "hell", 0, false},
      {"h\xc3\xa9llo", "h\xc3\xa9lp", 3, true},   // héllo, hélp: both begin with "hé"
      {"h\xc3\xa9llo", "h\xc3\xa9lp", 2, false},  // inside é
      {"h\xc3\xa9llo", "h\xc3\xa9lp", 5, false},  // the texts differ by then
      {"hello", "help", 3, true},
      {"hello", "hello", 5, true},
      {"hello", "hello", 6, false},  // beyond the text
      {"abc", "xbc", 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selection::selectable::kept(c.old_text, c.new_text, c.k), c.kept)
        << c.old_text << " -> " << c.new_text << " k " << c.k;
}

// A scope "doc" with three selectable texts A, B and C, a text outside it, and a listener on
// the scope. The state's switches are what the poll hook edits between frames.
struct Doc {
  std::string a = "alpha one", b = "bravo", c = "charlie";
  std::string outside = "elsewhere";
  bool wrap_a = false;  // A inside an unkeyed column
  bool twin_a = false;  // a second A with a matching key path
  int rebuilds = 0;     // changes nothing the selection sees
  std::shared_ptr<std::vector<element::SelectionChange>> events =
      std::make_shared<std::vector<element::SelectionChange>>();
};

El text_of(const std::string& s, const char* key) {
  return el::text(s).key(key).selectable_text().h(12);
}

El doc_view(const Doc& d, Cx&) {
  El doc = el::col().key("doc").selectable_text();
  doc.handlers_mut().on_selection_change =
      el::handler_set::Selection([events = d.events](States, const element::SelectionChange& c,
                                                     Tx&) { events->push_back(c); });
  auto wrapped = [&] { return el::col().child(text_of(d.a, "a")); };
  if (d.wrap_a || d.twin_a) {
    doc = std::move(doc).child(wrapped());
  } else {
    doc = std::move(doc).child(text_of(d.a, "a"));
  }
  if (d.twin_a) doc = std::move(doc).child(wrapped());
  doc = std::move(doc).child(text_of(d.b, "b")).child(text_of(d.c, "c"));
  return el::col()
      .key("root")
      .child(std::move(doc))
      .child(el::text(d.outside + std::string(size_t(d.rebuilds), ' ')).key("out"));
}

struct DocRig {
  DocRig() : rt(Doc{}, doc_view, true, 300, 200, 1) {
    frame();
    rt.poll = [this](Doc& d, Tx&, double) {
      if (!edit) return false;
      std::exchange(edit, nullptr)(d);
      return true;
    };
  }
  void frame() { frame::run(rt, 0.016, 0.016); }
  // One frame whose poll hook applies the edit, then one to deliver what its commit changed.
  void frame_with(std::function<void(Doc&)> e) {
    edit = std::move(e);
    frame();
    frame();
  }
  uint32_t node(std::string_view path) {
    const std::optional<uint32_t> n = selection::node_by_key_path(rt, path);
    EXPECT_TRUE(n) << path;
    return n.value_or(0);
  }
  ResolvedEnd mounted(std::string_view path) {
    return {.kind = ResolvedEnd::Kind::Mounted, .node = node(path)};
  }
  // From offset 3 in A to offset 2 in C.
  void select() {
    selection::select_span(rt, mounted("root/doc/a"), mounted("root/doc/c"));
    selection::own(rt).state.anchor_offset = 3;
    selection::own(rt).state.focus_offset = 2;
    selection::after_selection_change(rt);
  }
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> ranges() {
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> out;
    for (const Range& r : selection::selection_ranges(rt))
      out.emplace_back(rt.nodes[r.node].key_path, r.start, r.end);
    return out;
  }
  std::vector<element::SelectionChange>& events() { return *rt.state.events; }

  Runtime<Doc> rt;
  std::function<void(Doc&)> edit;
};

using Ranges = std::vector<std::tuple<std::string, uint64_t, uint64_t>>;

TEST(SelectionFrames, RangesAndOneEventPerChangeThroughDispatch) {
  DocRig rig;
  rig.select();
  const Ranges want = {{"root/doc/a", 3, 9}, {"root/doc/b", 0, 5}, {"root/doc/c", 0, 2}};
  EXPECT_EQ(rig.ranges(), want);
  auto& s = selection::own(rig.rt).state;
  EXPECT_FALSE(selection::selection_is_backward(rig.rt));
  // A backward selection with the same ends gives the same list.
  {
    DocRig back;
    selection::select_span(back.rt, back.mounted("root/doc/c"), back.mounted("root/doc/a"));
    selection::own(back.rt).state.anchor_offset = 2;
    selection::own(back.rt).state.focus_offset = 3;
    selection::after_selection_change(back.rt);
    EXPECT_EQ(back.ranges(), want);
    EXPECT_TRUE(selection::selection_is_backward(back.rt));
  }

  rig.frame();
  ASSERT_EQ(rig.events().size(), 1u);
  const element::SelectionChange first = rig.events()[0];
  EXPECT_FALSE(first.had_selection);
  EXPECT_FALSE(first.dragging);
  ASSERT_TRUE(first.selection);
  EXPECT_EQ(first.selection->text, "ha one\nbravo\nch");
  ASSERT_EQ(first.selection->pieces.size(), 3u);
  EXPECT_EQ(first.selection->pieces[1].path, "root/doc/b");
  EXPECT_TRUE(first.selection->pieces[1].whole);
  EXPECT_FALSE(first.selection->pieces[0].whole);

  // A rebuild that selects the same text tells nobody.
  rig.frame_with([](Doc& d) { ++d.rebuilds; });
  EXPECT_EQ(rig.events().size(), 1u);
  EXPECT_EQ(rig.ranges(), want);

  // Text outside the scope and after the focus may change.
  rig.frame_with([](Doc& d) { d.outside = "moved on"; });
  EXPECT_EQ(rig.events().size(), 1u);
  rig.frame_with([](Doc& d) { d.c = "chXrlie"; });
  EXPECT_EQ(rig.ranges(), want);
  EXPECT_EQ(s.focus->second, "chXrlie");  // the stored focus text follows the tree

  // Editing what lies between the ends drops the selection at the next commit.
  const size_t before = rig.events().size();
  rig.frame_with([](Doc& d) { d.b = "bravissimo"; });
  EXPECT_FALSE(s.anchor_path);
  EXPECT_TRUE(rig.ranges().empty());
  ASSERT_EQ(rig.events().size(), before + 1);
  EXPECT_TRUE(rig.events().back().had_selection);
  EXPECT_FALSE(rig.events().back().selection);
  // Nothing more is said once the listener knows.
  rig.frame_with([](Doc& d) { ++d.rebuilds; });
  EXPECT_EQ(rig.events().size(), before + 1);
}

TEST(SelectionFrames, TheAnchorIsReHomedOrDroppedByItsKeyPath) {
  DocRig rig;
  rig.select();
  rig.frame();
  ASSERT_EQ(rig.events().size(), 1u);

  // A inside an unkeyed wrapper: root/doc/#0/a takes the anchor over, and the listener still
  // holds the same text.
  rig.frame_with([](Doc& d) { d.wrap_a = true; });
  auto& s = selection::own(rig.rt).state;
  ASSERT_TRUE(s.anchor_path);
  EXPECT_EQ(*s.anchor_path, "root/doc/#0/a");
  EXPECT_EQ(rig.ranges(),
            (Ranges{{"root/doc/#0/a", 3, 9}, {"root/doc/b", 0, 5}, {"root/doc/c", 0, 2}}));
  ASSERT_FALSE(rig.events().empty());
  ASSERT_TRUE(rig.events().back().selection);
  EXPECT_EQ(rig.events().back().selection->text, "ha one\nbravo\nch");
  const size_t before = rig.events().size();

  // Two equal candidates: re-homing does not guess, and the keep check drops the selection.
  rig.frame_with([](Doc& d) {
    d.wrap_a = false;
    d.twin_a = true;
  });
  EXPECT_FALSE(s.anchor_path);
  ASSERT_EQ(rig.events().size(), before + 1);
  EXPECT_TRUE(rig.events().back().had_selection);
  EXPECT_FALSE(rig.events().back().selection);
}

TEST(SelectionFrames, AWithinElementSelectionSurvivesEditsAfterIt) {
  DocRig rig;
  auto& s = selection::own(rig.rt).state;
  // Offsets 2 to 5 in A.
  selection::select_span(rig.rt, rig.mounted("root/doc/a"), rig.mounted("root/doc/a"));
  s.anchor_offset = 2;
  s.focus_offset = 5;
  s.anchor_unit = {2, 2};
  selection::after_selection_change(rig.rt);
  rig.frame();
  EXPECT_EQ(rig.ranges(), (Ranges{{"root/doc/a", 2, 5}}));
  rig.frame_with([](Doc& d) { d.a = "alphaXone"; });
  EXPECT_EQ(rig.ranges(), (Ranges{{"root/doc/a", 2, 5}}));
  rig.frame_with([](Doc& d) { d.a = "alXhaXone"; });
  EXPECT_TRUE(rig.ranges().empty());
  EXPECT_FALSE(s.anchor_path);
  // A collapsed selection gives no snapshot.
  selection::select_span(rig.rt, rig.mounted("root/doc/b"), rig.mounted("root/doc/b"));
  s.anchor_offset = s.focus_offset = 1;
  EXPECT_FALSE(selection::selection_snapshot(rig.rt));
}

TEST(SelectionFrames, EndsInDifferentScopesOrNoneSelectNothing) {
  DocRig rig;
  selection::select_span(rig.rt, rig.mounted("root/doc/a"), rig.mounted("root/out"));
  EXPECT_TRUE(rig.ranges().empty());
  EXPECT_FALSE(selection::selection_snapshot(rig.rt));
}

TEST(SelectionFrames, FocusMovingToAnotherElementDropsTheSelection) {
  DocRig rig;
  rig.select();
  input::focus::set_focus(rig.rt, "root/doc/a", false);
  EXPECT_TRUE(rig.rt.selection_stage.state.anchor_path);
  input::focus::set_focus(rig.rt, "root/out", false);
  EXPECT_FALSE(rig.rt.selection_stage.state.anchor_path);
  EXPECT_TRUE(rig.rt.selection_stage.state.remembered_scope);
  EXPECT_EQ(*rig.rt.selection_stage.state.remembered_scope, "root/doc");
}

TEST(SelectionFrames, TheReleaseOfADragAddsAnEventWithTheFinalSelection) {
  DocRig rig;
  rig.select();
  selection::own(rig.rt).state.dragging = true;
  rig.frame();
  ASSERT_EQ(rig.events().size(), 1u);
  EXPECT_TRUE(rig.events()[0].dragging);
  selection::own(rig.rt).state.dragging = false;
  rig.frame();
  ASSERT_EQ(rig.events().size(), 2u);
  EXPECT_FALSE(rig.events()[1].dragging);
  EXPECT_TRUE(rig.events()[1].had_selection);
  ASSERT_TRUE(rig.events()[1].selection);
  EXPECT_EQ(rig.events()[1].selection->text, rig.events()[0].selection->text);
  rig.frame();
  EXPECT_EQ(rig.events().size(), 2u);
}

// Random texts in two scopes, a selection between two of them and one random edit: after the
// commit the selection reads as non-empty exactly when the two covered prefixes are unchanged,
// both ends share a scope and no text between them in that scope changed.
struct Texts {
  std::vector<std::string> texts;
  std::vector<int> scope;  // 0 or 1, per text
};

El texts_view(const Texts& t, Cx&) {
  El s0 = el::col().key("s0").selectable_text(), s1 = el::col().key("s1").selectable_text();
  for (size_t i = 0; i < t.texts.size(); ++i) {
    El e = el::text(t.texts[i]).key("t" + std::to_string(i)).h(12).selectable_text();
    (t.scope[i] ? s1 : s0) = std::move(t.scope[i] ? s1 : s0).child(std::move(e));
  }
  return el::col().key("root").child(std::move(s0)).child(std::move(s1));
}

TEST(SelectionProperty, NonEmptyExactlyWhenPrefixesScopesAndSignaturesHold) {
  std::mt19937 rng(76);
  auto pick = [&](uint64_t n) { return uint64_t(rng() % n); };
  auto word = [&] {
    std::string w;
    for (uint64_t i = 0, n = 2 + pick(6); i < n; ++i)
      w += char('a' + pick(3));
    return w;
  };
  int kept = 0, dropped = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    Texts t;
    const uint64_t n = 2 + pick(6);
    for (uint64_t i = 0; i < n; ++i) {
      t.texts.push_back(word());
      t.scope.push_back(int(pick(2)));
    }
    Runtime<Texts> rt(t, texts_view, true, 300, 400, 1);
    rt.commit(Tx{});
    const uint64_t i = pick(n);
    uint64_t j = pick(n - 1);
    if (j >= i) ++j;
    auto node = [&](uint64_t k) {
      const std::string path = "root/s" + std::to_string(t.scope[k]) + "/t" + std::to_string(k);
      return ResolvedEnd{.kind = ResolvedEnd::Kind::Mounted,
                         .node = *selection::node_by_key_path(rt, path)};
    };
    // Document order: all of scope 0, then scope 1, each by index.
    auto doc_before = [&](uint64_t a, uint64_t b) {
      return std::pair(t.scope[a], a) < std::pair(t.scope[b], b);
    };
    const bool anchor_first = doc_before(i, j);
    auto& s = selection::own(rt).state;
    selection::select_span(rt, node(i), node(j));
    // The earlier end starts before its text's end and the later one after its start, so a
    // kept selection always selects something.
    const uint64_t li = t.texts[i].size(), lj = t.texts[j].size();
    s.anchor_offset = anchor_first ? pick(li) : 1 + pick(li);
    s.focus_offset = anchor_first ? 1 + pick(lj) : pick(lj);
    selection::after_selection_change(rt);

    // One edit: a replaced or inserted letter, or an appended one.
    const uint64_t k = pick(n);
    std::string& e = rt.state.texts[k];
    const uint64_t at = pick(e.size() + 1);
    switch (pick(3)) {
      case 0:
        if (at < e.size()) e[at] = char('a' + pick(3));
        break;
      case 1:
        e.insert(e.begin() + long(at), char('a' + pick(3)));
        break;
      default:
        e += 'z';
    }
    rt.commit(Tx{});

    const std::vector<std::string>& now = rt.state.texts;
    const auto prefix_same = [&](uint64_t x, uint64_t len) {
      return now[x].size() >= len && now[x].compare(0, len, t.texts[x], 0, len) == 0;
    };
    const bool same_scope = t.scope[i] == t.scope[j];
    const bool anchor_ok =
        anchor_first ? now[i].starts_with(t.texts[i]) : prefix_same(i, s.anchor_offset);
    const bool focus_ok =
        anchor_first ? prefix_same(j, s.focus_offset) : now[j].starts_with(t.texts[j]);
    bool between_same = true;
    for (uint64_t m = 0; m < n; ++m) {
      const uint64_t lo = anchor_first ? i : j, hi = anchor_first ? j : i;
      if (t.scope[m] == t.scope[i] && doc_before(lo, m) && doc_before(m, hi))
        between_same &= now[m] == t.texts[m];
    }
    const bool want = same_scope && anchor_ok && focus_ok && between_same;
    EXPECT_EQ(!selection::selection_ranges(rt).empty(), want);
    EXPECT_EQ(bool(selection::selection_snapshot(rt)), want);
    (want ? kept : dropped)++;
  }
  // Both outcomes were drawn often.
  EXPECT_GT(kept, 30);
  EXPECT_GT(dropped, 30);
}

}  // namespace
}  // namespace selection_test
}  // namespace quon::runtime
