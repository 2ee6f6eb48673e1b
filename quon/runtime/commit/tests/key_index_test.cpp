// The key index against a brute-force reading of the naming rule, and when it gets built.
#include "quon/runtime/commit/key_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quon/element/text_spec.h"

namespace quon::runtime::commit {
namespace {

// A node by its key path; its key is the last segment unless that begins with "#".
Node node(std::string path) {
  Node n;
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.front() != '#') n.key = last;
  n.key_path = std::move(path);
  return n;
}

std::vector<Node> table(std::initializer_list<const char*> paths) {
  std::vector<Node> out;
  for (const char* p : paths)
    out.push_back(node(p));
  return out;
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find('/', start)) != std::string_view::npos; start = at + 1)
    out.emplace_back(s.substr(start, at - start));
  out.emplace_back(s.substr(start));
  return out;
}

// The naming rule written out directly: the key is the query or one of its "/"-suffixes; then
// either the query is the key, or both end in "/key" and the query's other segments, from the
// last backwards, equal the key path's keyed segments nearest first.
bool oracle_names(const Node& n, const std::string& query) {
  if (!n.key) return false;
  if (query == n.key_path) return true;
  bool suffix = query == *n.key;
  for (size_t at = query.find('/'); at != std::string::npos; at = query.find('/', at + 1))
    suffix |= query.substr(at + 1) == *n.key;
  if (!suffix) return false;
  if (query == *n.key) return true;
  const std::string tail = "/" + *n.key;
  auto ends = [&](const std::string& s) {
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (!ends(query) || !ends(n.key_path)) return false;
  const auto want = split(query.substr(0, query.size() - tail.size()));
  std::vector<std::string> have;
  for (const std::string& s : split(n.key_path.substr(0, n.key_path.size() - tail.size())))
    if (s.front() != '#') have.push_back(s);
  if (want.size() > have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[want.size() - 1 - i] != have[have.size() - 1 - i]) return false;
  return true;
}

std::optional<uint32_t> oracle_first(const std::vector<Node>& nodes, const std::string& query) {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (oracle_names(nodes[i], query)) return uint32_t(i);
  return std::nullopt;
}

TEST(KeyIndexTest, AnswersNamedExamples) {
  const auto nodes = table({"root", "root/list", "root/list/#0", "root/list/#0/item", "root/other",
                            "root/other/item", "root/#3"});
  const KeyIndex index = KeyIndex::of(nodes);
  const struct {
    const char* query;
    std::optional<uint32_t> node;
  } cases[] = {
      {"item", 3},
      {"list/item", 3},
      {"other/item", 5},
      {"x/item", std::nullopt},
      {"root/item", std::nullopt},
      {"root/other/item", 5},
      {"#3", std::nullopt},
      {"root/#3", std::nullopt},
      {"root", 0},
      {"", std::nullopt},
      {"list/other/item", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index.first(nodes, c.query), c.node) << c.query;
    EXPECT_EQ(key_index::scan_first(nodes, c.query), c.node) << c.query;
  }
  // An unkeyed segment names only a node whose own key is exactly that text.
  std::vector<Node> odd = table({"a"});
  odd.push_back(node("a/b"));
  odd.back().key = "#3";
  odd.back().key_path = "a/#3";
  EXPECT_EQ(KeyIndex::of(odd).first(odd, "#3"), 1u);
}

TEST(KeyIndexTest, EmptyTableNamesNothing) {
  const std::vector<Node> none;
  const KeyIndex index = KeyIndex::of(none);
  EXPECT_EQ(index.first(none, "a"), std::nullopt);
  EXPECT_TRUE(index.marked("m").empty());
}

TEST(KeyIndexTest, CollidingHashesStillAnswerTheNamedNode) {
  const auto nodes = table({"r", "r/a", "r/b", "r/c/b", "r/a/x"});
  KeyIndex index;
  index.hash = [](std::string_view) -> uint64_t { return 42; };
  index.build(nodes);
  for (const char* q : {"a", "b", "c/b", "x", "a/x", "r", "zz"})
    EXPECT_EQ(index.first(nodes, q), key_index::scan_first(nodes, q)) << q;
  EXPECT_EQ(index.first(nodes, "c/b"), 3u);
}

// A node whose text carries marks with these names (absent: an unnamed mark).
Node marked_node(std::string path, std::vector<std::optional<std::string>> names) {
  Node n = node(std::move(path));
  TextSpec spec("some text");
  for (auto& name : names)
    spec.marks.push_back({std::move(name), {0, 4}});
  n.text = Rc<TextSpec>::make(std::move(spec));
  return n;
}

TEST(KeyIndexTest, MarkedListsTheNodesWhoseTextCarriesTheNameOrASuffix) {
  std::vector<Node> nodes = table({"r", "r/a"});
  nodes.push_back(marked_node("r/b", {"hit", "hit", std::nullopt}));
  nodes.push_back(marked_node("r/c", {"other", "c/hit"}));
  nodes.push_back(marked_node("r/d", {std::nullopt}));
  nodes.push_back(marked_node("r/e", {"hit"}));
  const KeyIndex index = KeyIndex::of(nodes);
  // The brute-force answer: every node with a mark named by the name or a "/"-suffix of it.
  auto oracle = [&](const std::string& name) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].text) continue;
      bool hit = false;
      for (const TextMark& m : nodes[i].text->marks) {
        if (!m.name) continue;
        hit |= *m.name == name;
        for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
          hit |= *m.name == name.substr(at + 1);
      }
      if (hit) out.push_back(i);
    }
    return out;
  };
  for (const std::string name : {"hit", "c/hit", "x/c/hit", "other", "x/hit", "nothing", ""})
    EXPECT_EQ(index.marked(name), oracle(name)) << name;
  EXPECT_EQ(index.marked("c/hit"), (std::vector<uint32_t>{2, 3, 5}));
}

TEST(KeyIndexTest, MatchesBruteForceOnRandomTables) {
  std::mt19937 rng(7);
  const std::vector<std::string> segs = {"a", "b", "c", "list", "item", "#0", "#1", "#2"};
  auto pick = [&] { return segs[rng() % segs.size()]; };
  for (int round = 0; round < 40; ++round) {
    std::vector<Node> nodes;
    nodes.push_back(node("root"));
    for (int i = 0; i < 60; ++i) {
      const Node& parent = nodes[rng() % nodes.size()];
      nodes.push_back(node(parent.key_path + "/" + pick()));
    }
    KeyIndex index;
    index.prepare(nodes, round, 100);
    ASSERT_TRUE(index.usable_for(nodes, round));
    for (int q = 0; q < 80; ++q) {
      std::string query = pick();
      for (int extra = int(rng() % 4); extra > 0; --extra)
        query = pick() + "/" + query;
      if (rng() % 5 == 0) query = nodes[rng() % nodes.size()].key_path;
      const auto expected = oracle_first(nodes, query);
      EXPECT_EQ(index.first(nodes, query), expected) << query;
      EXPECT_EQ(key_index::scan_first(nodes, query), expected) << query;
    }
  }
}

TEST(KeyIndexTest, PrepareBuildsForLargeBatchesOrARepeatedTable) {
  const auto nodes = table({"r", "r/a"});
  KeyIndex index;
  index.prepare(nodes, 1, 3);
  EXPECT_FALSE(index.usable_for(nodes, 1));
  index.prepare(nodes, 1, 3);
  EXPECT_TRUE(index.usable_for(nodes, 1));
  // A new generation makes it stale until prepared twice again.
  EXPECT_FALSE(index.usable_for(nodes, 2));
  index.prepare(nodes, 2, 1);
  EXPECT_FALSE(index.usable_for(nodes, 2));
  index.prepare(nodes, 3, 9);
  EXPECT_TRUE(index.usable_for(nodes, 3));
  // Another table of the same generation and size is another table.
  const auto copy = nodes;
  EXPECT_FALSE(index.usable_for(copy, 3));
}

}  // namespace
}  // namespace quon::runtime::commit
