// Sidebar rows and the filter: headers over entries at their depths, default groups, headers
// repeated for entries apart, collapsed groups hiding what lies below, the filter's words, the
// header keys and the stage-size choices.
#include "quon/playground/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quon::playground {
namespace tree_test {
namespace {

using tree::Row;

// Rows written as text: "H path first depth" for a header, "S entry depth" for an entry.
std::vector<std::string> shown(const RowSource& source) {
  std::vector<std::string> out;
  for (const Row& r : tree::rows(source))
    out.push_back(r.is_header() ? "H " + std::string(*r.path) + " " + std::to_string(r.first) +
                                      " " + std::to_string(r.depth)
                                : "S " + std::to_string(r.entry) + " " + std::to_string(r.depth));
  return out;
}

struct Fixture {
  Index index;
  std::vector<uint32_t> order;
  std::vector<std::string_view> closed;
  std::string filter;
  RowSource source() const { return {index, order, closed, filter}; }
};

Fixture stories(std::vector<std::string_view> names, uint32_t scenes = 0) {
  Fixture f;
  f.index.names = std::move(names);
  f.index.scenes = scenes;
  for (uint32_t i = 0; i < f.index.size(); ++i)
    f.order.push_back(i);
  return f;
}

TEST(SidebarRows, HeadersSitAboveTheirEntriesAtEachLevel) {
  struct Case {
    const char* name;
    Fixture f;
    std::vector<std::string> rows;
  };
  Case cases[] = {
      {"a deep entry alone", stories({"A/B/c"}), {"H A 0 0", "H A/B 0 1", "S 0 2"}},
      {"default groups of scenes and stories",
       stories({"one", "two", "page"}, 2),
       {"H Scenes 0 0", "S 0 1", "S 1 1", "H Pages 2 0", "S 2 1"}},
      {"a group apart repeats its header",
       stories({"A/x", "B/y", "A/z"}),
       {"H A 0 0", "S 0 1", "H B 1 0", "S 1 1", "H A 0 0", "S 2 1"}},
      {"a subgroup after its parent's entry",
       stories({"Forms/A", "Forms/Sub/B", "Forms/C"}),
       {"H Forms 0 0", "S 0 1", "H Forms/Sub 1 1", "S 1 2", "S 2 1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(c.f.source()), c.rows) << c.name;
}

TEST(SidebarRows, ACollapsedGroupKeepsItsHeaderAndHidesWhatIsBelowUnlessFiltering) {
  Fixture f = stories({"Forms/A", "Forms/Sub/B", "Other/C"});
  f.closed = {"Forms"};
  EXPECT_EQ(shown(f.source()), (std::vector<std::string>{"H Forms 0 0", "H Other 2 0", "S 2 1"}));
  EXPECT_TRUE(collapsed(f.source(), "Forms"));

  f.closed = {"Forms/Sub"};
  EXPECT_EQ(shown(f.source()), (std::vector<std::string>{"H Forms 0 0", "S 0 1", "H Forms/Sub 1 1",
                                                         "H Other 2 0", "S 2 1"}));

  f.closed = {"Forms"};
  f.filter = "   ";
  EXPECT_TRUE(collapsed(f.source(), "Forms")) << "spaces are no filter";
  EXPECT_EQ(shown(f.source()).size(), 3u);
  f.filter = " b ";
  EXPECT_FALSE(collapsed(f.source(), "Forms")) << "nothing collapses while filtering";
  EXPECT_EQ(shown(f.source()),
            (std::vector<std::string>{"H Forms 0 0", "H Forms/Sub 1 1", "S 1 2"}))
      << "the header's first entry ignores the filter";
}

TEST(SidebarRows, TheFilterNeedsEveryWordSomewhereInTheWholeName) {
  Fixture f = stories({"Forms/Search Input", "Forms/Button", "Straße/Grüße", "Scenes"});
  struct Case {
    const char* filter;
    std::vector<bool> matches;
  };
  const Case cases[] = {
      {"", {true, true, true, true}},
      {" \t\u3000", {true, true, true, true}},  // Unicode spaces only
      {"in se", {true, false, false, false}},
      {"SE  in", {true, false, false, false}},
      {"ms/se", {true, false, false, false}},
      {"forms", {true, true, false, false}},
      {"STRASSE", {false, false, false, false}},  // no case folding beyond lower case
      {"STRAẞE grüsse", {false, false, false, false}},
      {"STRAẞE", {false, false, true, false}},  // capital sharp s lowers to ß
      {"nope", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    f.filter = c.filter;
    for (uint32_t e = 0; e < 4; ++e)
      EXPECT_EQ(matches_query(f.source(), e), c.matches[e]) << c.filter << " on " << e;
  }
  f.filter = "zzz";
  EXPECT_TRUE(tree::rows(f.source()).empty());
}

TEST(SidebarRows, KeysPathsAndSizeChoices) {
  EXPECT_EQ(Row::header_key(3, 0), "playground-group-3");
  EXPECT_EQ(Row::header_key(3, 2), "playground-group-3-2");

  using V = std::vector<std::string_view>;
  EXPECT_EQ(tree::prefixes("A/B/C"), (V{"A", "A/B", "A/B/C"}));
  EXPECT_EQ(tree::prefixes("A"), (V{"A"}));
  EXPECT_EQ(tree::ancestors("A/B/C"), (V{"A/B/C", "A/B", "A"}));
  EXPECT_EQ(tree::ancestors(std::nullopt), V{});
  EXPECT_EQ(tree::parent("A/B/C"), "A/B");
  EXPECT_EQ(tree::parent("A"), std::nullopt);

  const StageSize sizes[] = {{"Phone", 390, 844}, {"Tablet", 820, 1180}, {"Odd", 320.5f, 0.1f}};
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(size_choices(sizes), (std::vector<P>{{"0", "Window"},
                                                 {"1", "Phone  390×844"},
                                                 {"2", "Tablet  820×1180"},
                                                 {"3", "Odd  320.5×0.1"}}));
  EXPECT_EQ(size_choices({}), (std::vector<P>{{"0", "Window"}}));
}

}  // namespace
}  // namespace tree_test
}  // namespace quon::playground
