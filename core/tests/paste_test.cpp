#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/testing/eventually.h"
#include "base/testing/manual_clock.h"
#include "core/paste.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/event.h"
#include "os/cg/sim.h"
#include "os/sim/sim.h"

namespace vorlane::paste {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
namespace pb = os::appkit::pasteboard;
namespace simpb = os::appkit::sim::pasteboard;
namespace kb = os::cg::sim;
namespace app = os::cg::sim::focused_app;

using base::testing::ManualClock;

const pb::Image kImage{2, 2, std::vector<uint8_t>(16, 0x7F)};

class Paste : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    set_restore_clock(clock);
    base::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(log_mutex);
      log.emplace_back(line);
    });
  }

  void TearDown() override {
    clock->advance(std::chrono::hours(1));
    EXPECT_TRUE(wait_for_restore(std::chrono::seconds(5)));
    set_restore_clock(nullptr);
    base::set_log_sink({});
    os::sim::reset();
  }

  // Lets the pending restore run: moves the clock past its sleep and waits for the end.
  void finish_restore() {
    auto slept = clock->next_sleep();
    ASSERT_TRUE(slept);
    clock->advance(*slept);
    ASSERT_TRUE(wait_for_restore(std::chrono::seconds(5)));
  }

  std::vector<std::string> logged() {
    std::lock_guard lock(log_mutex);
    return log;
  }

  static std::vector<pb::Item> text_item(std::string text) { return {pb::Text{std::move(text)}}; }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::mutex log_mutex;
  std::vector<std::string> log;
};

TEST_F(Paste, PutsTheTextOnThePasteboardAndPostsCommandV) {
  simpb::set_text("user text");
  app::set_document("Note: ");
  ASSERT_TRUE(paste_text("olá, ação 😀"));
  EXPECT_EQ(app::document(), "Note: olá, ação 😀");
  EXPECT_EQ(simpb::items(), text_item("olá, ação 😀"));

  auto posted = kb::posted_events();
  ASSERT_EQ(posted.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(posted[i].tap, os::cg::EventTapLocation::Hid);
    EXPECT_EQ(posted[i].event.source_state, os::cg::EventSourceStateId::HidSystemState);
    EXPECT_EQ(posted[i].event.key_code, 9);
    EXPECT_EQ(posted[i].event.flags, os::cg::kEventFlagMaskCommand);
    EXPECT_EQ(posted[i].event.key_down, i == 0);
  }
  finish_restore();
  EXPECT_EQ(simpb::items(), text_item("user text"));
  EXPECT_TRUE(logged().empty());
}

TEST_F(Paste, RestoreDelayGrowsWithByteLength) {
  std::string e_acute_50;
  for (int i = 0; i < 50; ++i)
    e_acute_50 += "é";
  struct Case {
    std::string text;
    int delay_ms;
  } cases[] = {
      {"", 800},
      {"abc", 800},
      {"abcd", 801},
      {std::string(100, 'x'), 825},
      {e_acute_50, 825},  // 50 characters, 100 bytes
      {std::string(7999, 'x'), 2799},
      {std::string(8000, 'x'), 2800},
      {std::string(20000, 'x'), 2800},
  };
  for (const auto& c : cases) {
    simpb::set_text("before");
    ASSERT_TRUE(paste_text(c.text));
    auto slept = clock->next_sleep();
    ASSERT_TRUE(slept);
    EXPECT_EQ(*slept, milliseconds(c.delay_ms)) << c.text.size() << " bytes";
    EXPECT_EQ(simpb::items(), text_item(c.text)) << "not restored before the delay";
    clock->advance(*slept);
    ASSERT_TRUE(wait_for_restore(std::chrono::seconds(5)));
    EXPECT_EQ(simpb::items(), text_item("before"));
  }
  EXPECT_EQ(clock->periods().size(), std::size(cases)) << "one sleep per paste";
}

TEST_F(Paste, RestoresAnImage) {
  simpb::set_items({kImage});
  ASSERT_TRUE(paste_text("hello"));
  EXPECT_EQ(app::document(), "hello");
  finish_restore();
  EXPECT_EQ(simpb::items(), std::vector<pb::Item>{kImage});
}

TEST_F(Paste, WithNothingReadableBeforeThePastedTextStays) {
  for (auto before :
       {std::vector<pb::Item>{}, std::vector<pb::Item>{pb::Data{"public.file-url", "file:///a"}}}) {
    simpb::set_items(before);
    ASSERT_TRUE(paste_text("hello"));
    finish_restore();
    EXPECT_EQ(simpb::items(), text_item("hello"));
  }
  EXPECT_TRUE(logged().empty());
}

TEST_F(Paste, ContentChangedWithinTheDelayIsKept) {
  struct Case {
    std::vector<pb::Item> copied;
    std::string line;
  } cases[] = {
      {text_item("the user's copy"), "[paste] Clipboard text changed by user; skipping restore\n"},
      {text_item("hello "), "[paste] Clipboard text changed by user; skipping restore\n"},
      {{kImage}, "[paste] Clipboard holds non-text content; skipping restore\n"},
      {{pb::Data{"public.rtf", "{\\rtf1}"}},
       "[paste] Clipboard no longer holds our text; skipping restore\n"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(log_mutex);
      log.clear();
    }
    simpb::set_text("before");
    ASSERT_TRUE(paste_text("hello"));
    simpb::set_items(c.copied);
    finish_restore();
    EXPECT_EQ(simpb::items(), c.copied);
    EXPECT_EQ(logged(), std::vector<std::string>{c.line});
  }
}

TEST_F(Paste, TwoQuickDictationsBringBackWhatTheUserHad) {
  simpb::set_text("user text");
  ASSERT_TRUE(paste_text("first dictation"));  // 15 bytes: 803 ms
  EXPECT_EQ(clock->next_sleep(), milliseconds(803));
  clock->advance(milliseconds(300));
  ASSERT_TRUE(paste_text(std::string(400, 'b')));  // 900 ms from now: 1200 ms after the first
  EXPECT_EQ(app::document(), "first dictation" + std::string(400, 'b'));

  clock->advance(milliseconds(503));  // the first deadline: the restore waits again
  EXPECT_EQ(clock->next_sleep(), milliseconds(397));
  EXPECT_EQ(simpb::items(), text_item(std::string(400, 'b')));
  clock->advance(milliseconds(397));
  ASSERT_TRUE(wait_for_restore(std::chrono::seconds(5)));

  EXPECT_EQ(simpb::items(), text_item("user text"));
  EXPECT_EQ(clock->spawns(), 1) << "one restore thread for both pastes";
  EXPECT_TRUE(logged().empty());
}

TEST_F(Paste, TheRestoreWaitsForAPasteStillPostingItsKeys) {
  simpb::set_text("user text");
  ASSERT_TRUE(paste_text("first"));
  auto first_sleep = clock->next_sleep();
  const std::string second(100, 's');
  std::expected<void, std::string> second_result;
  std::thread job([&] { second_result = paste_text(second); });
  // Once the second text is on the pasteboard its keys follow within the 30 ms pause; the
  // first deadline passing now must not bring the user's text back before that Cmd+V.
  ASSERT_TRUE(base::testing::eventually([&] { return simpb::items() == text_item(second); }));
  clock->advance(*first_sleep);
  job.join();
  ASSERT_TRUE(second_result);
  finish_restore();
  EXPECT_EQ(app::document(), "first" + second);
  EXPECT_EQ(simpb::items(), text_item("user text"));
  EXPECT_TRUE(logged().empty());
}

TEST_F(Paste, AShorterSecondPasteDoesNotBringTheRestoreForward) {
  simpb::set_text("user text");
  ASSERT_TRUE(paste_text(std::string(8000, 'a')));
  EXPECT_EQ(clock->next_sleep(), milliseconds(2800));
  ASSERT_TRUE(paste_text("b"));
  clock->advance(milliseconds(2800));
  ASSERT_TRUE(wait_for_restore(std::chrono::seconds(5)));
  EXPECT_EQ(simpb::items(), text_item("user text"));
}

TEST_F(Paste, AUserCopyBetweenTwoDictationsIsWhatComesBack) {
  simpb::set_text("user text");
  ASSERT_TRUE(paste_text("first"));
  auto first_sleep = clock->next_sleep();
  clock->advance(milliseconds(100));
  simpb::set_text("copied in between");
  ASSERT_TRUE(paste_text("second"));
  clock->advance(*first_sleep - milliseconds(100));
  finish_restore();  // 100 ms more for the second paste
  EXPECT_EQ(simpb::items(), text_item("copied in between"));
  EXPECT_EQ(app::document(), "firstsecond");
}

TEST_F(Paste, AfterTheRestoreANewPasteStartsAFreshOne) {
  simpb::set_text("one");
  ASSERT_TRUE(paste_text("a"));
  finish_restore();
  simpb::set_text("two");
  ASSERT_TRUE(paste_text("b"));
  finish_restore();
  EXPECT_EQ(simpb::items(), text_item("two"));
  EXPECT_EQ(clock->spawns(), 2);
}

TEST_F(Paste, FailuresBeforeTheKeysReturnTheirTexts) {
  enum class Left { Before, Pasted };
  struct Case {
    std::function<void()> inject;
    std::string error;
    Left left;
    size_t events;
  } cases[] = {
      {[] { simpb::inject_failure(simpb::Op::Open, "denied", 1); },
       "Failed to access clipboard: denied", Left::Before, 0},
      {[] { simpb::inject_failure(simpb::Op::WriteText, "read-only", 1); },
       "Failed to set clipboard: read-only", Left::Before, 0},
      {[] { kb::inject_null(kb::Creation::EventSource); }, "Failed to create event source",
       Left::Pasted, 0},
      {[] { kb::inject_null(kb::Creation::KeyDownEvent); }, "Failed to create keydown event",
       Left::Pasted, 0},
      {[] { kb::inject_null(kb::Creation::KeyUpEvent); }, "Failed to create keyup event",
       Left::Pasted, 1},
  };
  for (const auto& c : cases) {
    os::sim::reset();
    simpb::set_text("before");
    c.inject();
    auto result = paste_text("dictated");
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(kb::posted_events().size(), c.events) << c.error;
    EXPECT_TRUE(wait_for_restore(milliseconds(0))) << "nothing restored after: " << c.error;
    EXPECT_EQ(simpb::items(), text_item(c.left == Left::Before ? "before" : "dictated"));
  }
  EXPECT_EQ(clock->spawns(), 0);
  EXPECT_TRUE(clock->periods().empty());
}

TEST_F(Paste, AThreadThatCannotStartFailsThePaste) {
  simpb::set_text("before");
  clock->fail_spawns("Resource temporarily unavailable");
  auto result = paste_text("dictated");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to start clipboard restore: Resource temporarily unavailable");
  EXPECT_TRUE(wait_for_restore(milliseconds(0)));
  EXPECT_EQ(simpb::items(), text_item("dictated"));

  clock->fail_spawns(std::nullopt);
  ASSERT_TRUE(paste_text("again"));
  finish_restore();
  EXPECT_EQ(simpb::items(), text_item("dictated")) << "the next paste restores what it found";
}

TEST_F(Paste, AFailedSecondPasteLeavesItsTextAndCancelsTheRestore) {
  simpb::set_text("user text");
  ASSERT_TRUE(paste_text("first"));
  auto first_sleep = clock->next_sleep();
  kb::inject_null(kb::Creation::EventSource);
  ASSERT_FALSE(paste_text("second"));
  clock->advance(*first_sleep);
  ASSERT_TRUE(wait_for_restore(std::chrono::seconds(5)));
  EXPECT_EQ(simpb::items(), text_item("second"));
  EXPECT_TRUE(logged().empty());
}

TEST_F(Paste, RestoreFailuresAreLoggedAndLeaveThePastedText) {
  struct Case {
    std::vector<pb::Item> before;
    simpb::Op op;
    std::string line;
  } cases[] = {
      {text_item("before"), simpb::Op::Open,
       "[paste] Failed to restore clipboard: Failed to create clipboard: gone\n"},
      {text_item("before"), simpb::Op::WriteText,
       "[paste] Failed to restore clipboard: Failed to restore text: gone\n"},
      {{kImage},
       simpb::Op::WriteImage,
       "[paste] Failed to restore clipboard: Failed to restore image: gone\n"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(log_mutex);
      log.clear();
    }
    simpb::set_items(c.before);
    ASSERT_TRUE(paste_text("dictated"));
    simpb::inject_failure(c.op, "gone", 1);
    finish_restore();
    EXPECT_EQ(simpb::items(), text_item("dictated"));
    EXPECT_EQ(logged(), std::vector<std::string>{c.line});
  }
}

TEST_F(Paste, SlowApplicationStillFindsTheDictatedText) {
  // The application reads the pasteboard 30 ms after Cmd+V, well within the restore delay.
  app::set_paste_lag(milliseconds(30));
  simpb::set_text("before");
  ASSERT_TRUE(paste_text("dictated"));
  ASSERT_TRUE(app::wait_for_pastes(1, std::chrono::seconds(5)));
  EXPECT_EQ(app::document(), "dictated");
  finish_restore();
  EXPECT_EQ(simpb::items(), text_item("before"));
}

}  // namespace
}  // namespace vorlane::paste
