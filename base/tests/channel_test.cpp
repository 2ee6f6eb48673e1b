#include "base/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndClosesWhenSendersAreGone) {
  auto [tx, rx] = base::channel<int>();
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i)
      tx.send(i);
  });
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(rx.recv(), i);
  producer.join();
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv_timeout(1ms).status, base::RecvStatus::Closed);
}

TEST(Channel, CopiedSendersKeepItOpenUntilTheLastGoes) {
  auto [tx, rx] = base::channel<int>();
  auto copy = tx;
  tx.reset();
  EXPECT_EQ(rx.try_recv().status, base::RecvStatus::Timeout);
  copy.send(7);
  copy.reset();
  EXPECT_EQ(rx.recv(), 7);
  EXPECT_EQ(rx.try_recv().status, base::RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = base::channel<int>();
  rx.close();
  EXPECT_FALSE(tx.send(1));
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(tx.try_send(1), base::TrySendStatus::Closed);
}

TEST(Channel, RecvTimeoutWaitsThenGivesUp) {
  auto [tx, rx] = base::channel<int>();
  EXPECT_EQ(rx.recv_timeout(5ms).status, base::RecvStatus::Timeout);
  tx.send(3);
  auto got = rx.recv_timeout(5ms);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got.value, 3);
}

TEST(BoundedChannel, TrySendReportsFullWithoutWaiting) {
  auto [tx, rx] = base::bounded_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), base::TrySendStatus::Sent);
  EXPECT_EQ(tx.try_send(2), base::TrySendStatus::Sent);
  EXPECT_EQ(tx.try_send(3), base::TrySendStatus::Full);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(tx.try_send(4), base::TrySendStatus::Sent);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 4);
}

TEST(BoundedChannel, BlockingSendWaitsForRoom) {
  auto [tx, rx] = base::bounded_channel<int>(1);
  tx.send(1);
  std::thread producer([&tx] { tx.send(2); });
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rx.recv(), 1);
  producer.join();
  EXPECT_EQ(rx.recv(), 2);
}

TEST(Oneshot, DeliversTheValue) {
  auto [tx, rx] = base::oneshot<std::string>();
  std::thread t([tx = std::move(tx)]() mutable { EXPECT_TRUE(std::move(tx).send("done")); });
  auto got = rx.recv_timeout(5s);
  t.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got.value, "done");
}

TEST(Oneshot, TimeoutMakesALateSendFail) {
  auto [tx, rx] = base::oneshot<int>();
  EXPECT_EQ(rx.recv_timeout(2ms).status, base::RecvStatus::Timeout);
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_FALSE(std::move(tx).send(1));
}

TEST(Oneshot, DroppedSenderClosesIt) {
  auto [tx, rx] = base::oneshot<int>();
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv_timeout(5s).status, base::RecvStatus::Closed);
}

}  // namespace
