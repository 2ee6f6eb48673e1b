// Reading what other applications put on the pasteboard: RTF turned into HTML with characters
// beyond U+FFFF, and file URLs that name no usable path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "quon/clipboard/macos.h"
#include "quon/clipboard/tests/clipboard_fixture.h"

namespace quon::clipboard {
namespace pasteboard_read_test {
namespace {

namespace pb = os::appkit::pasteboard;
namespace board_sim = os::appkit::sim::pasteboard;

class PasteboardRead : public testing::SimDesktop {
 protected:
  std::optional<ClipboardContent> read_rtf(const std::string& rtf) {
    board_sim::set_items({pb::Typed{{{std::string(pb::kTypeRTF), rtf}}}});
    return macos::read_pasteboard(*pb::general(), false);
  }
};

TEST_F(PasteboardRead, RtfOnlyPasteKeepsCharactersBeyondTheBasicPlane) {
  struct Case {
    const char* name;
    std::string rtf;
    std::string paragraph;
  };
  const Case cases[] = {
      // How word processors store U+1F600: a surrogate pair, each half with a fallback.
      {"an emoji", "{\\rtf1\\ansi \\u-10179?\\u-8704? ok}", "<p>\xf0\x9f\x98\x80 ok</p>"},
      {"a value past U+10FFFF", "{\\rtf1\\ansi a\\u1114112?b}",
       "<p>a\xef\xbf\xbd"
       "b</p>"},
      {"a lone high surrogate", "{\\rtf1\\ansi \\u55357?b}",
       "<p>\xef\xbf\xbd"
       "b</p>"},
  };
  for (const Case& c : cases) {
    const std::optional<ClipboardContent> content = read_rtf(c.rtf);
    ASSERT_TRUE(content && content->html) << c.name;
    EXPECT_NE(content->html_view().find(c.paragraph), std::string_view::npos)
        << c.name << ": " << content->html_view();
  }
}

TEST_F(PasteboardRead, FileUrlWithAnEscapedNulGivesNoPath) {
  board_sim::set_items({pb::Typed{{{std::string(pb::kTypeFileURL), "file:///tmp/a%00b"}}},
                        pb::Typed{{{std::string(pb::kTypeFileURL), "file:///tmp/c"}}}});
  const std::optional<ClipboardContent> c = macos::read_pasteboard(*pb::general(), true);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->files, std::vector<std::string>{"/tmp/c"});
}

}  // namespace
}  // namespace pasteboard_read_test
}  // namespace quon::clipboard
