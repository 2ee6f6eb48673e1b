// The in-memory clipboard: writes, held copies and their outcomes, clears by slot, the own
// flag of rich copies read back, and what each kind of read answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/memory.h"

namespace quon::clipboard {
namespace memory_test {
namespace {

using K = WriteOutcome::Kind;
using namespace std::chrono_literals;

constexpr std::string_view kPillHtml = "<p>hi <span data-pill=\"ana\">Ana</span></p>";

struct Board {
  std::shared_ptr<Memory> memory = std::make_shared<Memory>();
  MemoryClipboard clip{memory};
  std::shared_ptr<std::atomic<bool>> written = std::make_shared<std::atomic<bool>>(false);
  int wakes = 0;

  // A tracked write through the backend; its slot.
  std::shared_ptr<Slot> write(ClipboardContent c, std::optional<std::chrono::nanoseconds> after) {
    ClipboardWrite w = ClipboardWrite::tracked(std::move(c), after);
    std::shared_ptr<Slot> slot = w.unwritten->slot;
    w.bind(memory);
    clip.handle(
        {Request::Write{std::move(w), written,
                        std::make_shared<const std::function<void()>>([this] { ++wakes; })}});
    return slot;
  }
  // Another application replaces the content.
  void foreign(ClipboardContent c) {
    std::lock_guard g(memory->lock);
    memory->content = std::move(c);
    ++memory->change;
  }
  std::optional<ClipboardContent> read(ReadRequest r) {
    std::optional<ClipboardAnswer> a = clip.answer(r);
    if (!a) return std::nullopt;
    EXPECT_EQ(a->what, r);
    return std::move(a->content);
  }
  std::optional<ClipboardContent> paste(ReadKind kind) {
    return read({ReadRequest::Focused{std::nullopt, kind}});
  }
};

TEST(MemoryClipboard, AnUntrackedWriteEndsWithNoTrace) {
  Board b;
  b.clip.handle(
      {Request::Write{{ClipboardContent::plain("x"), std::nullopt, nullptr}, b.written, nullptr}});
  EXPECT_FALSE(b.written->load());
  EXPECT_FALSE(b.memory->tracker.held);
  EXPECT_EQ(b.paste(ReadKind::PlainText)->view(), "x");
}

TEST(MemoryClipboard, HeldCopyOutcomes) {
  {
    Board b;  // the delay runs out while the copy is still there
    std::shared_ptr<Slot> s = b.write(ClipboardContent::plain("pw"), 0ns);
    EXPECT_EQ(s->outcome().kind, K::Held);
    EXPECT_TRUE(b.written->exchange(false));
    EXPECT_FALSE(b.paste(ReadKind::PlainText)) << "the next request finds it cleared";
    EXPECT_EQ(s->outcome().kind, K::Cleared);
    EXPECT_TRUE(b.written->load());
    EXPECT_EQ(b.wakes, 2);
  }
  {
    Board b;  // another application copied first, even the same text
    std::shared_ptr<Slot> s = b.write(ClipboardContent::plain("pw"), 0ns);
    b.foreign(ClipboardContent::plain("pw"));
    EXPECT_EQ(b.paste(ReadKind::PlainText)->view(), "pw") << "nothing is cleared";
    EXPECT_EQ(s->outcome().kind, K::Ended);
  }
  {
    Board b;  // a second held copy ends the first when it succeeds
    std::shared_ptr<Slot> first = b.write(ClipboardContent::plain("a"), 1h);
    std::shared_ptr<Slot> second = b.write(ClipboardContent::plain("b"), 1h);
    EXPECT_EQ(first->outcome().kind, K::Ended);
    EXPECT_EQ(second->outcome().kind, K::Held);
  }
  {
    Board b;  // a delay too long to add never runs out
    std::shared_ptr<Slot> s =
        b.write(ClipboardContent::plain("a"), std::chrono::nanoseconds::max());
    EXPECT_EQ(s->outcome().kind, K::Held);
    EXPECT_FALSE(b.memory->tracker.held->deadline);
  }
  {
    Board b;  // a tracked write without delay
    std::shared_ptr<Slot> s = b.write(ClipboardContent::plain("a"), std::nullopt);
    EXPECT_EQ(s->outcome().kind, K::Ended);
  }
}

TEST(MemoryClipboard, ClearsActOnlyOnTheNamedSlot) {
  Board b;
  std::shared_ptr<Slot> s = b.write(ClipboardContent::plain("pw"), 1h);
  b.clip.handle({Request::Clear{std::make_shared<Slot>()}});
  EXPECT_EQ(s->outcome().kind, K::Held);
  EXPECT_EQ(b.paste(ReadKind::PlainText)->view(), "pw");
  b.clip.handle({Request::Clear{s}});
  EXPECT_EQ(s->outcome().kind, K::Cleared);
  EXPECT_FALSE(b.paste(ReadKind::PlainText));
}

TEST(MemoryClipboard, CancelledWritesAreSkipped) {
  Board b;
  ClipboardWrite w = ClipboardWrite::tracked(ClipboardContent::plain("x"), 1h);
  std::shared_ptr<Slot> s = w.unwritten->slot;
  s->cancelled = true;
  b.clip.handle({Request::Write{std::move(w), b.written, nullptr}});
  EXPECT_EQ(s->outcome().kind, K::Cleared);
  EXPECT_FALSE(b.memory->content);
}

TEST(MemoryClipboard, FailingWritesKeepTheContent) {
  Board b;
  b.foreign(ClipboardContent::plain("before"));
  b.memory->fail_with = "the pasteboard refused the content";
  std::shared_ptr<Slot> s = b.write(ClipboardContent::plain("after"), std::nullopt);
  EXPECT_EQ(s->outcome(), (WriteOutcome{K::Failed, "the pasteboard refused the content"}));
  EXPECT_TRUE(b.written->load());
  EXPECT_EQ(b.paste(ReadKind::PlainText)->view(), "before");
}

TEST(MemoryClipboard, OwnRichCopiesAreRecognisedUntilAnythingChanges) {
  Board b;
  b.write(ClipboardContent::plain("hi Ana").with_html(kPillHtml), std::nullopt);
  std::optional<ClipboardContent> back = b.paste(ReadKind::Rich);
  ASSERT_TRUE(back && back->html);
  EXPECT_TRUE(back->own);
  EXPECT_NE(back->html_view().find("data-pill"), std::string_view::npos);
  // The same copy by another application.
  b.foreign(ClipboardContent::plain("hi Ana").with_html(kPillHtml));
  EXPECT_FALSE(b.paste(ReadKind::Rich)->own);
  // A held copy with pills is no rich copy.
  b.write(ClipboardContent::plain("hi Ana").with_html(kPillHtml), 1h);
  EXPECT_FALSE(b.memory->tracker.rich);
}

TEST(MemoryClipboard, WhatEachReadAnswers) {
  ClipboardContent image;
  image.image = ClipboardImage{std::make_shared<const std::vector<uint8_t>>(3, 0), 1, 1};
  ClipboardContent files;
  files.files = {"/tmp/a.txt"};
  struct Case {
    const char* name;
    std::optional<ClipboardContent> held;
    ReadRequest read;
    bool answered;
  };
  const ReadRequest plain{ReadRequest::Focused{std::nullopt, ReadKind::PlainText}};
  const ReadRequest rich{ReadRequest::Focused{"root/f", ReadKind::Rich}};
  const ReadRequest all{ReadRequest::Focused{std::nullopt, ReadKind::Everything}};
  const ReadRequest handler{ReadRequest::Handler{7}};
  const Case cases[] = {
      {"empty clipboard, paste", std::nullopt, plain, false},
      {"empty clipboard, handler", std::nullopt, handler, true},
      {"plain text of an image only", image, plain, false},
      {"rich read of files only", files, rich, false},
      {"everything of files only", files, all, true},
      {"handler read of files", files, handler, true},
  };
  for (const Case& c : cases) {
    Board b;
    if (c.held) b.foreign(*c.held);
    std::optional<ClipboardContent> got = b.read(c.read);
    EXPECT_EQ(got.has_value(), c.answered) << c.name;
    if (!got) continue;
    if (c.held) {
      EXPECT_EQ(got->files, c.held->files) << c.name;
    } else {
      EXPECT_TRUE(got->empty()) << c.name;
    }
  }
}

TEST(MemoryClipboard, ReadsThroughRequestsWakeAfterTheAnswer) {
  Board b;
  b.foreign(ClipboardContent::plain("x"));
  auto [tx, rx] = base::channel<ClipboardAnswer>();
  int woke = 0;
  b.clip.handle({Request::Read{tx,
                               {ReadRequest::Handler{3}},
                               std::make_shared<const std::function<void()>>([&] { ++woke; })}});
  std::optional<ClipboardAnswer> a = rx.try_recv().value;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->content.view(), "x");
  EXPECT_EQ(woke, 1);
}

}  // namespace
}  // namespace memory_test
}  // namespace quon::clipboard
