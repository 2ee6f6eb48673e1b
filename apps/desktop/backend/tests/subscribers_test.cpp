// Event subscriptions: independent copies, forgotten receivers, bounded channels that drop.
#include "apps/desktop/backend/subscribers.h"

#include <gtest/gtest.h>

#include "apps/desktop/backend/tests/test_support.h"

namespace vorlane::api {
namespace {

Event level(float v) {
  return Event{Event::Level{v}};
}

TEST(Subscribers, EverySubscriberGetsEveryEventInOrder) {
  Subscribers subs(512);
  auto a = subs.subscribe();
  auto b = subs.subscribe();
  subs.broadcast(level(0.1f));
  subs.broadcast(Event{Event::HistoryChanged{}});
  for (EventReceiver* rx : {&a, &b}) {
    EXPECT_EQ(testing::next_event(*rx), level(0.1f));
    EXPECT_EQ(testing::next_event(*rx), Event{Event::HistoryChanged{}});
  }
}

TEST(Subscribers, DroppedReceiverIsForgottenAtTheNextEvent) {
  Subscribers subs(512);
  auto keep = subs.subscribe();
  { auto gone = subs.subscribe(); }
  EXPECT_EQ(subs.count(), 2u);
  subs.broadcast(level(0.5f));
  EXPECT_EQ(subs.count(), 1u);
  EXPECT_EQ(testing::next_event(keep), level(0.5f));
}

TEST(Subscribers, FullChannelDropsNewEventsForThatSubscriberOnly) {
  Subscribers subs(512);
  auto slow = subs.subscribe();
  auto fast = subs.subscribe();
  for (int i = 0; i < 600; ++i) {
    subs.broadcast(level(static_cast<float>(i)));
    EXPECT_EQ(testing::next_event(fast), level(static_cast<float>(i)));
  }
  for (int i = 0; i < 512; ++i)
    EXPECT_EQ(testing::next_event(slow), level(static_cast<float>(i)));
  EXPECT_FALSE(slow.try_recv());
  subs.broadcast(level(-1.0f));  // caught up: events arrive again
  EXPECT_EQ(testing::next_event(slow), level(-1.0f));
  EXPECT_EQ(subs.count(), 2u);
}

TEST(Subscribers, ReceiverSeesTheBackendGo) {
  EventReceiver rx = [] {
    Subscribers subs(0);
    return subs.subscribe();
  }();
  EXPECT_EQ(rx.recv(), std::nullopt);
}

}  // namespace
}  // namespace vorlane::api
