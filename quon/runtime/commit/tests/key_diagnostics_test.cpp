// Duplicate sibling keys: the fast test, the renames, the messages and the warned-once lines.
#include "quon/runtime/commit/key_diagnostics.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quon/element/memo.h"

namespace quon::runtime::commit::key_diagnostics {
namespace {

using Keys = std::vector<std::optional<std::string>>;

El parent_of(const Keys& keys) {
  El parent = el::col();
  for (const auto& k : keys) {
    El c = el::row();
    c.key_ = k;
    parent = std::move(parent).child(std::move(c));
  }
  return parent;
}

Rc<quon::memo::Shared> memoised(std::vector<std::string> keys) {
  quon::memo::Shared shared;
  for (const std::string& k : keys)
    shared.children.push_back(el::row().key(k));
  return Rc<quon::memo::Shared>::make(std::move(shared));
}

Keys keys_of(const El& parent) {
  Keys out;
  for (const El& c : parent.children_)
    out.push_back(c.key_);
  return out;
}

std::string message(std::string_view key, std::string_view path) {
  return fmt::format(
      "duplicate sibling key {} under {}: first at unknown (build with debug assertions for "
      "source locations), again at unknown (build with debug assertions for source locations); "
      "give siblings unique keys",
      key, path);
}

TEST(DuplicateKeys, LaterDuplicatesAreRenamedToFreeNames) {
  const struct {
    Keys keys;
    Keys repaired;
    size_t reported;
  } cases[] = {
      {{}, {}, 0},
      {{"a"}, {"a"}, 0},
      {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, 0},
      {{"a", "b", "a", "a"}, {"a", "b", "a#dup1", "a#dup2"}, 2},
      {{"a", "a#dup1", "a"}, {"a", "a#dup1", "a#dup2"}, 1},
      {{"k", "k", "k#dup1"}, {"k", "k#dup2", "k#dup1"}, 1},
      {{"x", "x", "x"}, {"x", "x#dup1", "x#dup2"}, 2},
      {{"a", std::nullopt, "a"}, {"a", std::nullopt, "a#dup1"}, 1},
      // Eight keyed siblings are compared directly, nine through the sorted hashes.
      {{"1", "2", "3", "4", "5", "6", "7", "1"}, {"1", "2", "3", "4", "5", "6", "7", "1#dup1"}, 1},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "1"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "1#dup1"},
       1},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
       0},
  };
  for (const auto& c : cases) {
    El root = parent_of(c.keys);
    EXPECT_EQ(clean(root), c.reported == 0) << c.keys.size();
    const Report report = repair(root);
    EXPECT_EQ(report.size(), c.reported) << c.keys.size();
    EXPECT_EQ(keys_of(root), c.repaired) << c.keys.size();
    EXPECT_TRUE(clean(root));
  }
}

TEST(DuplicateKeys, MessagesNameTheParentPath) {
  El flat = parent_of({"p", "p"});
  Report report = repair(flat);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].key, "p");
  EXPECT_EQ(report[0].message, message("p", "#0"));

  El nested = el::col().child(el::row()).child(parent_of({"q", "q"}));
  report = repair(nested);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].message, message("q", "#0/#1"));
  EXPECT_EQ(keys_of(nested.children_[1]), (Keys{"q", "q#dup1"}));

  El keyed = std::move(el::col().key("app")).child(parent_of({"r", "r"}).key("list"));
  report = repair(keyed);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].message, message("r", "app/list"));
}

TEST(DuplicateKeys, RepairIsStableAcrossRebuilds) {
  for (int build = 0; build < 3; ++build) {
    El root = el::col().child(parent_of({"a", "a", "b"})).child(parent_of({"a", "c", "a"}));
    repair(root);
    EXPECT_EQ(keys_of(root.children_[0]), (Keys{"a", "a#dup1", "b"}));
    EXPECT_EQ(keys_of(root.children_[1]), (Keys{"a", "c", "a#dup1"}));
  }
}

TEST(DuplicateKeys, DuplicateInsideAMemoisedPartIsExpandedAndRenamed) {
  El holder = el::col();
  holder.memo_shared = memoised({"m", "m"});
  holder.children_.push_back(el::row().key("own"));
  El root = el::col().child(std::move(holder));
  EXPECT_FALSE(clean(root));
  const Report report = repair(root);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].message, message("m", "#0/#0"));
  const El& expanded = root.children_[0];
  EXPECT_FALSE(expanded.memo_shared);
  EXPECT_EQ(keys_of(expanded), (Keys{"m", "m#dup1", "own"}));
}

TEST(DuplicateKeys, MemoisedChildrenCountAsSiblingsFirst) {
  El holder = el::col();
  holder.memo_shared = memoised({"s"});
  holder.children_.push_back(el::row().key("s"));
  const Report report = repair(holder);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(keys_of(holder), (Keys{"s", "s#dup1"}));  // the own child is the later one
}

TEST(DuplicateKeys, DeepDuplicateIsFoundBelowCleanLevels) {
  El root = el::col().child(el::row().key("a").child(el::row().child(parent_of({"z", "z"}))));
  const Report report = repair(root);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].message, message("z", "#0/a/#0/#0"));
}

TEST(DuplicateKeys, RowsOfAVirtualStackAreNotComparedButTheirSubtreesAre) {
  El rows = parent_of({"r", "r"});
  rows.virtual_stack = true;
  EXPECT_TRUE(clean(rows));
  EXPECT_TRUE(repair(rows).empty());
  EXPECT_EQ(keys_of(rows), (Keys{"r", "r"})) << "the virtual list repairs its own row keys";

  El nested = std::move(el::col().key("list")).child(parent_of({"z", "z"}).key("r"));
  nested.children_.push_back(el::row().key("r"));
  nested.virtual_stack = true;
  EXPECT_FALSE(clean(nested));
  const Report report = repair(nested);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].message, message("z", "list/r"));
  EXPECT_EQ(keys_of(nested), (Keys{"r", "r"}));
  EXPECT_EQ(keys_of(nested.children_[0]), (Keys{"z", "z#dup1"}));
}

TEST(DuplicateKeys, EachKeyIsWarnedOncePerThread) {
  // The warned set lives as long as the thread, so the case runs on a thread of its own: a
  // repeated run starts with nothing warned.
  std::thread([] {
    El root = el::col().child(parent_of({"w1", "w1", "w1"})).child(parent_of({"w1", "w1"}));
    ::testing::internal::CaptureStderr();
    warn_once(repair(root));
    El again = parent_of({"w1", "w1"});
    warn_once(repair(again));
    warn_once({});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "quon: " + message("w1", "#0/#0") + "; the later one is renamed w1#dupN\n");

    ::testing::internal::CaptureStderr();
    El other = parent_of({"w2", "w2", "w3", "w3"});
    warn_once(repair(other));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quon: " + message("w2", "#0") + "; the later one is renamed w2#dupN\n" +
                  "quon: " + message("w3", "#0") + "; the later one is renamed w3#dupN\n");
  }).join();
}

TEST(DuplicateKeys, VirtualRowMessage) {
  const Duplicate d = duplicate_row_key("row-7", "#0/list");
  EXPECT_EQ(d.key, "row-7");
  EXPECT_EQ(d.message, "duplicate virtual row key row-7 under #0/list; give rows unique keys");
}

}  // namespace
}  // namespace quon::runtime::commit::key_diagnostics
