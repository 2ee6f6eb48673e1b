// The action queue's order and stamps, drag ends ordered into a batch, and the log's cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quon/runtime/input/action.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/event_log.h"
#include "quon/runtime/input/input_time.h"
#include "quon/runtime/testing/actions.h"

namespace quon::runtime::input {
namespace {

using enum ActionKind;

Queued start(std::string key) {
  return {act::DragStart{std::move(key)}, time::Instant{7, 0}};
}
Queued end(std::string key) {
  return {act::DragEnd{std::move(key), DragOutcome::Moved}, time::Instant{8, 0}};
}
Queued other(std::string key) {
  return {act::Hover{std::move(key)}, time::Instant{9, 0}};
}

// "end:a" for an end ordered in from the pending list (no stamp), "End:a" for one of the
// batch, "start:x" and "hover:x" for the batch's own entries.
std::vector<std::string> names(const std::vector<Queued>& list) {
  std::vector<std::string> out;
  for (const Queued& q : list) {
    const std::string key = testing::key_of(q.action);
    switch (q.kind()) {
      case DragStart:
        out.push_back("start:" + key);
        break;
      case DragEnd:
        out.push_back((q.time ? "End:" : "end:") + key);
        break;
      default:
        out.push_back("hover:" + key);
    }
  }
  return out;
}

TEST(OrderDragEnds, EndsOfOutstandingDragsGoBeforeTheNextStart) {
  struct Case {
    const char* name;
    uint64_t depth;
    std::vector<std::string> pending;
    std::vector<Queued> batch;
    std::vector<std::string> expected;
    uint64_t depth_after;
  };
  std::vector<Case> cases;
  cases.push_back({"depth 2, three ends, one start",
                   2,
                   {"a", "b", "c"},
                   {},
                   {"end:a", "end:b", "start:x", "end:c"},
                   0});
  cases.back().batch.push_back(start("x"));
  cases.push_back({"depth 0: the start first", 0, {"a"}, {}, {"start:x", "end:a"}, 0});
  cases.back().batch.push_back(start("x"));
  cases.push_back({"a queued end at depth 0 stays at 0", 0, {}, {}, {"End:x"}, 0});
  cases.back().batch.push_back(end("x"));
  cases.push_back({"fewer ends than the depth", 3, {"a"}, {}, {"end:a", "start:x"}, 3});
  cases.back().batch.push_back(start("x"));
  cases.push_back({"two starts share the ends",
                   1,
                   {"a", "b"},
                   {},
                   {"hover:h", "end:a", "start:x", "end:b", "start:y"},
                   1});
  cases.back().batch.push_back(other("h"));
  cases.back().batch.push_back(start("x"));
  cases.back().batch.push_back(start("y"));
  cases.push_back(
      {"no starts: every end at the end", 2, {"a", "b"}, {}, {"hover:h", "end:a", "end:b"}, 0});
  cases.back().batch.push_back(other("h"));
  for (Case& c : cases) {
    std::vector<DragEndEntry> pending;
    for (const std::string& k : c.pending)
      pending.push_back({k, DragOutcome::Copied});
    uint64_t depth = c.depth;
    const std::vector<Queued> out = order_drag_ends(std::move(c.batch), pending, depth);
    EXPECT_EQ(names(out), c.expected) << c.name;
    EXPECT_EQ(depth, c.depth_after) << c.name;
  }
}

TEST(OrderDragEnds, BatchEntriesKeepTheirStampsAndPendingEndsHaveNone) {
  uint64_t depth = 1;
  std::vector<Queued> batch;
  batch.push_back(start("x"));
  const std::vector<Queued> out =
      order_drag_ends(std::move(batch), {{"a", DragOutcome::Linked}}, depth);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].time);
  EXPECT_EQ(std::get<act::DragEnd>(out[0].action).outcome, DragOutcome::Linked);
  EXPECT_EQ(out[1].time, (time::Instant{7, 0}));
}

TEST(ActionQueue, PrependRemoveAndKeepPreserveOrder) {
  auto queue = [](std::vector<std::string> keys) {
    ActionQueue q;
    for (std::string& k : keys)
      q.push(act::Hover{std::move(k)});
    return q;
  };
  auto keys = [](const ActionQueue& q) {
    std::vector<std::string> out;
    for (const Queued& e : q.entries)
      out.push_back(testing::key_of(e.action));
    return out;
  };
  ActionQueue q = queue({"x", "y"});
  q.prepend({other("a"), other("b")});
  EXPECT_EQ(keys(q), (std::vector<std::string>{"a", "b", "x", "y"}));
  q.prepend({});
  EXPECT_EQ(keys(q), (std::vector<std::string>{"a", "b", "x", "y"}));
  ActionQueue empty;
  empty.prepend({other("a"), other("b")});
  EXPECT_EQ(keys(empty), (std::vector<std::string>{"a", "b"}));

  ActionQueue abc = queue({"a", "b", "c"});
  EXPECT_EQ(testing::key_of(abc.remove(1).action), "b");
  EXPECT_EQ(keys(abc), (std::vector<std::string>{"a", "c"}));
  abc.keep([](const Queued& e) { return testing::key_of(e.action) != "a"; });
  EXPECT_EQ(keys(abc), (std::vector<std::string>{"c"}));
}

TEST(ActionQueueDeathTest, RemovingPastTheEndStopsNamingIndexAndLength) {
  ActionQueue q;
  q.push(act::Blur{});
  EXPECT_DEATH(q.remove(1), "action queue index 1 past its length 1");
}

TEST(InputTime, ScopesNestAndActionsKeepTheirStamps) {
  const time::Instant a{10, 500}, b{11, 0};
  ActionQueue q;
  q.push(act::Blur{});  // outside every scope: no stamp, not zero
  {
    auto outer = time::scope(a);
    q.push(act::Hover{"in-a"});
    {
      auto inner = time::scope(b);
      EXPECT_EQ(time::current(), b);
    }
    EXPECT_EQ(time::current(), a);
  }
  EXPECT_FALSE(time::current());
  EXPECT_FALSE(q.entries[0].time);
  EXPECT_EQ(q.entries[1].time, a);
  // A prepend moves the entries, stamps and all.
  q.prepend({q.remove(1)});
  EXPECT_EQ(q.entries[0].time, a);
  EXPECT_EQ(q.entries[0].kind(), Hover);
}

TEST(InputTime, SecondsRoundTripThroughTheInstant) {
  const struct {
    double seconds;
    time::Instant instant;
  } cases[] = {{0.0, {0, 0}},
               {1.5, {1, 500'000'000}},
               {2.999999999, {2, 999'999'999}},
               {3.9999999999, {4, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(time::Instant::from_seconds(c.seconds), c.instant) << c.seconds;
  }
}

TEST(EventLog, TheLineAfterFiveHundredTwelveDropsTheOldestHalf) {
  std::vector<std::string> log;
  for (int i = 1; i <= 512; ++i)
    event_log::push(log, std::to_string(i));
  ASSERT_EQ(log.size(), 512u);
  event_log::push(log, "new");
  ASSERT_EQ(log.size(), 257u);
  EXPECT_EQ(log.front(), "257");
  EXPECT_EQ(log[255], "512");
  EXPECT_EQ(log.back(), "new");
}

}  // namespace
}  // namespace quon::runtime::input
