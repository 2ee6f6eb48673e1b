// The os layer on a real X server (a private Xvfb): CoreGraphics' key state is the server's,
// with sides kept apart, posted keys go out through XTest, and the general pasteboard is the
// CLIPBOARD selection, which xclip reads and writes from outside.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/file.h"
#include "base/testing/command_output.h"
#include "base/testing/eventually.h"
#include "base/testing/temp_dir.h"
#include "os/appkit/bitmap_image_rep.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/pasteboard_x11.h"
#include "os/cg/event.h"
#include "os/cg/key_codes.h"
#include "os/cg/x11.h"
#include "os/tests/x11_desktop.h"

namespace {

namespace pb = os::appkit::pasteboard;
using base::testing::command_output;
using base::testing::eventually;
using os::cg::EventSourceStateId;
using os::testing::X11Desktop;

// A physical key press as the keyboard makes it: XTest on the key's own keycode (xdotool would
// add Control_L to Control_R where the server's modifier map lacks it).
void press(const std::string& display, const char* keysym, bool down) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_TRUE(d);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym)), down, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

bool down(os::cg::KeyCode key) {
  return os::cg::event_source_key_state(EventSourceStateId::HidSystemState, key) &&
         os::cg::event_source_key_state(EventSourceStateId::CombinedSessionState, key);
}

TEST_F(X11Desktop, KeyStateIsTheServersAndKeepsSidesApart) {
  namespace key = os::cg::key;
  struct Case {
    const char* keysym;
    os::cg::KeyCode held;
    os::cg::KeyCode other_side;
  };
  const Case cases[] = {
      {"Control_R", key::kRightControl, key::kControl},
      {"Control_L", key::kControl, key::kRightControl},
      {"Shift_R", key::kRightShift, key::kShift},
      {"Alt_L", key::kOption, key::kRightOption},
      {"space", key::kSpace, key::kReturn},
      {"a", key::kLetters[0], key::kLetters[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    EXPECT_FALSE(down(c.held));
    press(display_, c.keysym, true);
    EXPECT_TRUE(down(c.held));
    EXPECT_FALSE(down(c.other_side));
    press(display_, c.keysym, false);
    EXPECT_FALSE(down(c.held));
  }
}

TEST_F(X11Desktop, PostedKeysReachTheServerWithCommandAsControl) {
  auto source = os::cg::event_source_create(EventSourceStateId::HidSystemState);
  ASSERT_TRUE(source);
  auto press = os::cg::event_create_keyboard_event(&*source, os::cg::key::kV, true);
  ASSERT_TRUE(press);
  os::cg::event_set_flags(*press, os::cg::kEventFlagMaskCommand);
  os::cg::event_post(os::cg::EventTapLocation::Hid, *press);
  EXPECT_TRUE(down(os::cg::key::kV));
  EXPECT_TRUE(down(os::cg::key::kControl));
  auto release = os::cg::event_create_keyboard_event(&*source, os::cg::key::kV, false);
  os::cg::event_set_flags(*release, os::cg::kEventFlagMaskCommand);
  os::cg::event_post(os::cg::EventTapLocation::Hid, *release);
  EXPECT_FALSE(down(os::cg::key::kV));
  EXPECT_FALSE(down(os::cg::key::kControl));
}

TEST_F(X11Desktop, ThePasteboardIsTheClipboardSelection) {
  auto board = pb::general();
  ASSERT_TRUE(board);
  EXPECT_EQ(board->read_text().error().message(), "the pasteboard holds no text");

  // Another client copies: the change is counted and its text read.
  const int64_t before = board->change_count();
  ASSERT_EQ(run("printf 'São Paulo, ação!' | xclip -selection clipboard -i"), 0);
  EXPECT_TRUE(eventually([&] { return board->change_count() > before; }));
  EXPECT_EQ(board->read_text().value_or("?"), "São Paulo, ação!");

  // A write here takes the selection from it, and other clients read what was written.
  ASSERT_TRUE(board->write_text("olá mundo\n"));
  EXPECT_EQ(command_output("xclip -selection clipboard -o; echo ."), "olá mundo\n.");
  EXPECT_EQ(board->read_text().value_or("?"), "olá mundo\n");

  // A concealed text carries the hint that keeps it out of clipboard histories.
  ASSERT_TRUE(board->write_text("secret", true));
  const std::string targets = command_output("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
}

TEST_F(X11Desktop, ImagesAndFileUrlsCrossAsPngAndUriList) {
  auto board = pb::general();
  ASSERT_TRUE(board);
  const pb::Image image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  ASSERT_TRUE(board->write_image(image));
  base::testing::TempDir dir("vorlane-x11-");
  const std::string png = (dir.path() / "shot.png").string();
  ASSERT_EQ(run("xclip -selection clipboard -o -t image/png > " + png), 0);
  const auto bytes = base::read_file(png);
  ASSERT_TRUE(bytes);
  const auto decoded = os::appkit::BitmapImageRep::image_rep_with_data(
      {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
  ASSERT_TRUE(decoded) << "xclip got no PNG";
  EXPECT_EQ(decoded->rgba(), image.bytes);

  // An image another client offers comes back as the same pixels.
  ASSERT_TRUE(board->write_text("x"));
  ASSERT_EQ(run("xclip -selection clipboard -i -t image/png " + png), 0);
  EXPECT_TRUE(eventually([&] { return board->read_image().has_value(); }));
  EXPECT_EQ(board->read_image().value_or(pb::Image{}), image);

  ASSERT_EQ(run("printf 'file:///tmp/a%%20b.txt\\r\\n' | xclip -selection clipboard -i -t "
                "text/uri-list"),
            0);
  EXPECT_TRUE(eventually([&] { return board->data_for_type(pb::kTypeFileURL).has_value(); }));
  EXPECT_EQ(board->data_for_type(pb::kTypeFileURL).value_or("?"), "file:///tmp/a%20b.txt\r\n");
}

}  // namespace
