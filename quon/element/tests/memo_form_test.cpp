// The view's memo forms over scopes opened as the commit opens them, one per build with the
// cache handed on: when a memo hands back its kept subtree and when it builds, what it keeps,
// and the keyed rows of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/memo.h"

namespace quon::element::memo {
namespace {

// Builds with `view` in a scope over the cache, as one commit does; the cache's upkeep after it
// keeps what the build used.
struct Builds {
  MemoCache cache;
  El build(const std::function<El()>& view, uint32_t appearance = 0) {
    Guard g = enter(std::move(cache), appearance, {}, 0, 0, {}, {}, 2.0f);
    El root = view();
    Finished f = g.finish();
    cache = std::move(f.cache);
    cache.keep_since(cache.generation);
    return root;
  }
};

int g_calls = 0;

El label(const std::string& text) {
  ++g_calls;
  return el::col().key(text).child(el::row().key("inside"));
}
El other_label(const std::string& text) {
  ++g_calls;
  return el::row().key(text);
}

TEST(MemoForm, HandsBackTheKeptSubtreeUntilAnInputOrTheEnvironmentChanges) {
  struct Case {
    const char* what;
    std::string input;
    uint32_t appearance;
    bool built;
  };
  const Case cases[] = {
      {"the same input", "a", 0, false},
      {"another input", "b", 0, true},
      {"the other appearance", "b", 1, true},
      {"the same again", "b", 1, false},
  };
  Builds b;
  g_calls = 0;
  El first = b.build([] { return el::memo("k", label, std::string("a")); });
  ASSERT_TRUE(first.memo_built);
  EXPECT_TRUE(first.children_.empty());  // the children live in the shared part
  EXPECT_EQ(first.memo_shared->children.size(), 1u);
  uint64_t id = first.memo_built->id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = g_calls;
    El e = b.build([&] { return el::memo("k", label, c.input); }, c.appearance);
    EXPECT_EQ(g_calls - before, c.built ? 1 : 0);
    ASSERT_TRUE(e.memo_built);
    EXPECT_EQ(e.memo_built->id != id, c.built);
    EXPECT_EQ(e.key_, c.input);
    id = e.memo_built->id;
  }
  EXPECT_EQ(b.cache.counts.built, 3u);
  EXPECT_EQ(b.cache.counts.kept, 2u);
}

TEST(MemoForm, BuildsPlainlyOutsideAScopeUnmemoisedOrUsedTwiceInOneBuild) {
  g_calls = 0;
  El outside = el::memo("k", label, std::string("a"));
  EXPECT_FALSE(outside.memo_built);
  EXPECT_EQ(outside.children_.size(), 1u);

  Builds b;
  El twice = b.build([] {
    return el::col()
        .child(el::memo("k", label, std::string("a")))
        .child(el::memo("k", label, std::string("a")));
  });
  EXPECT_TRUE(twice.children_[0].memo_built);
  EXPECT_FALSE(twice.children_[1].memo_built);
  {
    const Unmemoised off;
    El plain = b.build([] { return el::memo("k", label, std::string("a")); });
    EXPECT_FALSE(plain.memo_built);
  }
  EXPECT_EQ(g_calls, 4);
}

TEST(MemoForm, FunctionsOfOneSignatureUnderOneKeyAreToldApart) {
  Builds b;
  g_calls = 0;
  (void)b.build([] { return el::memo("k", label, std::string("a")); });
  El e = b.build([] { return el::memo("k", other_label, std::string("a")); });
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(e.role, role::kGroup);
  EXPECT_TRUE(e.memo_shared->children.empty());  // other_label's element has no child
}

TEST(MemoForm, AKeptSubtreeKeepsTheMemosNestedInIt) {
  Builds b;
  auto view = [](const std::string& inner) {
    return [inner] {
      return el::memo(
          "outer",
          [](const std::string& s) { return el::col().child(el::memo("inner", label, s)); }, inner);
    };
  };
  (void)b.build(view("a"));
  ASSERT_TRUE(b.cache.entries.contains(std::string_view("inner")));
  (void)b.build(view("a"));  // the outer memo is kept: the inner one is not looked up
  EXPECT_TRUE(b.cache.entries.contains(std::string_view("inner")));
  (void)b.build([] { return el::col(); });
  EXPECT_TRUE(b.cache.entries.empty());
}

TEST(MemoForm, ABuildThatReadTheLayoutIsBuiltAgainAndItsReadsReachTheEnclosingMemo) {
  Builds b;
  g_calls = 0;
  auto reading = [](const std::string& s) {
    ++g_calls;
    read_layout_with("probe", size_reader(), Rect{0, 0, 10, 10});
    return el::row().key(s);
  };
  auto view = [&] {
    return el::memo(
        "outer", [&](const std::string& s) { return el::col().child(el::memo("in", reading, s)); },
        std::string("a"));
  };
  (void)b.build(view);
  const auto outer = b.cache.entries.find(std::string_view("outer"));
  ASSERT_NE(outer, b.cache.entries.end());
  EXPECT_EQ(outer->second.reads.size(), 1u);
  (void)b.build(view);
  EXPECT_EQ(g_calls, 2);
}

TEST(MemoForm, KeyedRowsMemoiseEachRowUnderTheListsKey) {
  Builds b;
  g_calls = 0;
  auto list = [](std::vector<std::string> items) {
    return [items] {
      return el::col().key("list").keyed_rows(
          items, [](const std::string& s) { return s; }, label);
    };
  };
  El first = b.build(list({"a", "b", "c"}));
  ASSERT_EQ(first.children_.size(), 3u);
  EXPECT_EQ(first.children_[1].key_, "b");
  EXPECT_TRUE(b.cache.entries.contains(std::string_view("list/b")));
  El second = b.build(list({"a", "x", "c"}));
  EXPECT_EQ(g_calls, 4);  // three, then the changed row
  EXPECT_EQ(second.children_[0].memo_built.get(), first.children_[0].memo_built.get());
  EXPECT_FALSE(b.cache.entries.contains(std::string_view("list/b")));
}

TEST(MemoForm, TheKeptSubtreeCarriesItsVirtualStackFlag) {
  Builds b;
  El e = b.build([] {
    return el::memo(
        "k", [](int) { return el::col().child(el::col().virtualize(20)); }, 1);
  });
  EXPECT_EQ(e.subtree_flags & 1, 1);
  EXPECT_EQ(e.memo_shared->subtree_flags & 1, 1);
  El expanded = e.clone();
  expanded.expand_memo();
  EXPECT_EQ(expanded.children_.size(), 1u);
  EXPECT_TRUE(expanded.children_[0].virtual_stack);
}

}  // namespace
}  // namespace quon::element::memo
