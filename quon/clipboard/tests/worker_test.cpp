// The clipboard worker on the simulated desktop: held copies cleared, ended by a foreign copy
// or failing to clear, the connection that cannot open, reads with the own flag, and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "quon/clipboard/native.h"
#include "quon/clipboard/tests/clipboard_fixture.h"

namespace quon::clipboard {
namespace worker_test {
namespace {

namespace pb = os::appkit::pasteboard;
namespace board_sim = os::appkit::sim::pasteboard;
using K = WriteOutcome::Kind;
using base::testing::eventually;
using namespace std::chrono_literals;

// Every wait below is on a condition; the limit only keeps a broken build from hanging.
constexpr auto kLimit = 10s;

std::optional<std::string> board_text() {
  std::expected<pb::Pasteboard, pb::Error> b = pb::general();
  if (!b) return std::nullopt;
  std::expected<std::string, pb::Error> t = b->read_text();
  return t ? std::optional(*t) : std::nullopt;
}

class ClipboardWorker : public testing::SimDesktop {
 protected:
  void SetUp() override {
    SimDesktop::SetUp();
    worker.emplace(native::Worker::spawn());
  }
  void TearDown() override {
    if (worker) worker->stop();
    SimDesktop::TearDown();
  }
  std::shared_ptr<Slot> write(ClipboardContent c, std::optional<std::chrono::nanoseconds> after) {
    ClipboardWrite w = ClipboardWrite::tracked(std::move(c), after);
    std::shared_ptr<Slot> slot = w.unwritten->slot;
    w.bind(worker->requests);
    worker->requests.send({Request::Write{std::move(w), written, wake}});
    return slot;
  }
  bool settles(const std::shared_ptr<Slot>& s, K kind) {
    return eventually([&] { return s->outcome().kind == kind; }, kLimit);
  }
  std::optional<ClipboardAnswer> read(ReadRequest what) {
    worker->requests.send({Request::Read{client.answers_tx, std::move(what), wake}});
    std::optional<ClipboardAnswer> a;
    eventually([&] { return (a = client.try_answer()).has_value(); }, kLimit);
    return a;
  }

  std::optional<native::Worker> worker;
  Client client;
  std::shared_ptr<std::atomic<bool>> written = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  Wake wake = std::make_shared<const std::function<void()>>([w = wakes] { ++*w; });
};

TEST_F(ClipboardWorker, AHeldCopyStillThereIsClearedWhenItsDelayEnds) {
  std::shared_ptr<Slot> s = write(ClipboardContent::plain("secret"), 100ms);
  ASSERT_TRUE(settles(s, K::Cleared)) << int(s->outcome().kind);
  EXPECT_EQ(board_text(), std::nullopt);
  EXPECT_TRUE(written->load());
  // The worker settles the slot, then wakes its client.
  EXPECT_TRUE(eventually([&] { return wakes->load() == 2; }, kLimit)) << "held, then cleared";
}

TEST_F(ClipboardWorker, AHeldCopyReplacedByAnotherApplicationEnds) {
  std::shared_ptr<Slot> s = write(ClipboardContent::plain("secret"), 1h);
  ASSERT_TRUE(settles(s, K::Held));
  board_sim::set_text("secret");  // even the same text: another copy
  ASSERT_TRUE(settles(s, K::Ended)) << "found at a periodic wake, within 250 ms";
  EXPECT_EQ(board_text(), "secret");
}

TEST_F(ClipboardWorker, AClearThatFailsIsReportedAndTheCopyStays) {
  board_sim::inject_failure(board_sim::Op::Clear, "clear refused");
  std::shared_ptr<Slot> s = write(ClipboardContent::plain("secret"), 100ms);
  ASSERT_TRUE(settles(s, K::Failed));
  EXPECT_EQ(s->outcome().message, "clear refused");
  EXPECT_EQ(board_text(), "secret");
}

TEST_F(ClipboardWorker, StoppingClearsAHeldCopy) {
  std::shared_ptr<Slot> s = write(ClipboardContent::plain("secret"), 1h);
  ASSERT_TRUE(settles(s, K::Held));
  EXPECT_TRUE(worker->stop());
  worker.reset();
  EXPECT_EQ(s->outcome().kind, K::Cleared);
  EXPECT_EQ(board_text(), std::nullopt);
}

TEST_F(ClipboardWorker, AClipboardThatCannotOpenFailsTrackedWritesUntilItOpens) {
  board_sim::inject_failure(board_sim::Op::Open, "denied", 1);
  std::shared_ptr<Slot> first = write(ClipboardContent::plain("a"), std::nullopt);
  std::shared_ptr<Slot> second = write(ClipboardContent::plain("b"), std::nullopt);
  ASSERT_TRUE(settles(second, K::Ended));
  EXPECT_EQ(first->outcome(), (WriteOutcome{K::Failed, "no clipboard"}));
  EXPECT_EQ(board_text(), "b");
}

TEST_F(ClipboardWorker, ReadsCarryTheOwnFlagOnlyForTheUnchangedCopy) {
  const std::string_view html = "<p>hi <span data-pill=\"ana\">Ana</span></p>";
  ClipboardWrite w{ClipboardContent::plain("hi Ana").with_html(html), std::nullopt, nullptr};
  worker->requests.send({Request::Write{std::move(w), nullptr, nullptr}});
  std::optional<ClipboardAnswer> own = read({ReadRequest::Focused{"f", ReadKind::Rich}});
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->content.own);
  EXPECT_EQ(own->what, (ReadRequest{ReadRequest::Focused{"f", ReadKind::Rich}}));
  board_sim::set_items({pb::Typed{{{std::string(pb::kTypeString), "hi Ana"},
                                   {std::string(pb::kTypeHTML), std::string(html)}}}});
  std::optional<ClipboardAnswer> foreign = read({ReadRequest::Handler{4}});
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->content.own);
  EXPECT_EQ(foreign->content.view(), "hi Ana");
  // An empty pasteboard: the handler still hears, as empty content.
  board_sim::set_items({});
  std::optional<ClipboardAnswer> empty = read({ReadRequest::Handler{5}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->content.empty());
}

// A backend whose writes wait until the test lets them go.
class StuckBoard final : public native::Backend {
 public:
  explicit StuckBoard(std::shared_ptr<std::atomic<bool>> go) : go_(std::move(go)) {}
  int64_t change_count() override { return 0; }
  std::optional<ZeroingText> plain_text() override { return std::nullopt; }
  std::expected<void, std::string> clear() override { return {}; }
  std::expected<void, std::string> write(const ClipboardWrite&) override {
    eventually([&] { return go_->load(); }, kLimit);
    return {};
  }
  std::optional<ClipboardContent> read(bool) override { return std::nullopt; }

 private:
  std::shared_ptr<std::atomic<bool>> go_;
};

TEST(ClipboardWorkerStop, AWorkerThatDoesNotEndInTimeIsLeftToFinish) {
  auto go = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  native::Worker w =
      native::Worker::spawn([go]() -> std::expected<std::unique_ptr<native::Backend>, std::string> {
        return std::make_unique<StuckBoard>(go);
      });
  ClipboardWrite write = ClipboardWrite::tracked(ClipboardContent::plain("x"), std::nullopt);
  std::shared_ptr<Slot> slot = write.unwritten->slot;
  w.requests.send({Request::Write{std::move(write), nullptr, nullptr}});
  EXPECT_FALSE(w.stop()) << "not joined";
  go->store(true);
  EXPECT_TRUE(eventually([&] { return slot->outcome().kind == K::Ended; }, kLimit));
}

}  // namespace
}  // namespace worker_test
}  // namespace quon::clipboard
