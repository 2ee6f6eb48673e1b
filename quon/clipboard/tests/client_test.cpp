// Write outcomes settled by the guard, binding, untrusted content and the wipe of texts.
#include <gtest/gtest.h>

#include <memory>

#include "base/testing/allocation_count.h"
#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/content.h"
#include "quon/clipboard/memory.h"

namespace quon::clipboard {
namespace client_test {
namespace {

using K = WriteOutcome::Kind;

TEST(ClipboardClient, ReleasingTheGuardSettlesAPendingOutcome) {
  struct Case {
    const char* name;
    bool cancel;
    std::optional<WriteOutcome> decided;  // set by a backend before the release
    WriteOutcome want;
  };
  const Case cases[] = {
      {"dropped unwritten", false, std::nullopt, {K::Ended, {}}},
      {"cancelled unwritten", true, std::nullopt, {K::Cleared, {}}},
      {"held stays held", true, WriteOutcome{K::Held, {}}, {K::Held, {}}},
      {"failed keeps its message", false, WriteOutcome{K::Failed, "no"}, {K::Failed, "no"}},
  };
  for (const Case& c : cases) {
    std::shared_ptr<Slot> slot;
    {
      ClipboardWrite w = ClipboardWrite::tracked(ClipboardContent::plain("x"), std::nullopt);
      slot = w.unwritten->slot;
      if (c.cancel) slot->cancelled = true;
      if (c.decided) slot->set(*c.decided);
      ClipboardWrite copy = w;  // a second holder: only the last release counts
      w = {};
      EXPECT_EQ(slot->outcome().kind, c.decided ? c.decided->kind : K::Pending) << c.name;
    }
    EXPECT_EQ(slot->outcome(), c.want) << c.name;
  }
}

TEST(ClipboardClient, TheFirstBindingStays) {
  ClipboardWrite w = ClipboardWrite::tracked(ClipboardContent::plain("x"), std::nullopt);
  auto first = std::make_shared<Memory>();
  auto second = std::make_shared<Memory>();
  w.bind(first);
  w.bind(second);
  const std::optional<Target> target = w.slot()->target();
  ASSERT_TRUE(target);
  EXPECT_EQ(std::get<std::shared_ptr<Memory>>(*target), first);
  EXPECT_EQ(second.use_count(), 1) << "the later target is released";
  // An untracked write keeps nothing of its target.
  ClipboardWrite plain{ClipboardContent::plain("y"), std::nullopt, nullptr};
  plain.bind(second);
  EXPECT_EQ(second.use_count(), 1);
}

TEST(ClipboardClient, UntrustedContentHasItsHtmlSanitised) {
  ClipboardContent none = ClipboardContent::plain("t");
  none.rtf = zeroing("{\\rtf1 x}");
  const ClipboardContent same = untrusted(none);
  EXPECT_EQ(same.view(), "t");
  EXPECT_EQ(same.rtf_view(), "{\\rtf1 x}");
  EXPECT_FALSE(same.html);
  const ClipboardContent cleaned = untrusted(
      ClipboardContent::plain("t").with_html("<p onclick=\"x()\">t</p><script>bad()</script>"));
  ASSERT_TRUE(cleaned.html);
  EXPECT_EQ(cleaned.html_view().find("script"), std::string_view::npos) << cleaned.html_view();
  EXPECT_EQ(cleaned.html_view().find("onclick"), std::string_view::npos) << cleaned.html_view();
}

TEST(ClipboardClient, TextsAreWipedWhenReleased) {
  static const char kNeedle[] = "hunter2-needle-secret";
  base::testing::watch_freed_needle(kNeedle);
  {
    ClipboardContent c = ClipboardContent::plain(kNeedle).with_html(kNeedle);
    c.rtf = zeroing(kNeedle);
    ClipboardContent copy = untrusted(c);
  }
  EXPECT_EQ(base::testing::freed_with_needle(), 0);
}

}  // namespace
}  // namespace client_test
}  // namespace quon::clipboard
