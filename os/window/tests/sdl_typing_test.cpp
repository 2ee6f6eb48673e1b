// Typing into a real SDL2 window under a private Xvfb: xdotool's keys and characters arrive as
// AppKit delivers them, each press with the text it types (shifted, non-ASCII) and the text the
// keymap has no key for as committed input-method text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/display_number.h"
#include "base/testing/scoped_env.h"
#include "os/appkit/pasteboard_x11.h"
#include "os/cg/x11.h"
#include "os/window/sim.h"
#include "os/window/window.h"

namespace os::window {
namespace {

using namespace std::chrono_literals;

// The text in runs of ASCII characters, which the keymap has keys for, and of others. xdotool
// types one of the others on a key it binds for the keystroke and unbinds after it; a window
// that reads the press only after the unbinding (a busy machine) finds no character on the key,
// so those are typed slowly.
std::vector<std::pair<std::string, bool>> runs(const std::string& text) {
  std::vector<std::pair<std::string, bool>> out;
  for (const char c : text) {
    const bool keyed = static_cast<unsigned char>(c) < 0x80;
    if (out.empty() || out.back().second != keyed) out.emplace_back("", keyed);
    out.back().first += c;
  }
  return out;
}

// The text a text field would hold: what each press typed, and the committed text.
class Typist : public Handler {
 public:
  std::string typed;
  std::string want;
  std::shared_ptr<Window> window;
  std::string display;
  std::thread typing;
  Instant deadline;

  void resumed(ActiveLoop& loop) override {
    WindowAttributes a;
    a.title = "typing";
    a.inner_size = Size{200, 100};
    window = *loop.create_window(a);
    window->set_ime_allowed(true);
    deadline = loop.now() + 30s;
    typing = std::thread([this] {
      std::string command =
          "DISPLAY=" + display + " xdotool search --sync --name '^typing$' windowfocus --sync";
      for (const auto& [run, keyed] : runs(want))
        command += " && DISPLAY=" + display + " xdotool type --delay " + (keyed ? "30" : "400") +
                   " '" + run + "'";
      (void)std::system(command.c_str());
    });
  }
  void window_event(ActiveLoop& loop, WindowId, WindowEvent event) override {
    if (auto* k = std::get_if<event::KeyboardInput>(&event)) {
      if (k->key.pressed && k->key.text) typed += *k->key.text;
    } else if (auto* ime = std::get_if<event::Ime>(&event)) {
      if (ime->kind == event::Ime::Kind::Commit) typed += ime->text;
    }
    if (typed.size() >= want.size()) loop.exit();
  }
  void about_to_wait(ActiveLoop& loop) override {
    if (loop.now() > deadline) loop.exit();
    loop.set_control_flow(ControlFlow::wait_until(loop.now() + 100ms));
  }
};

TEST(SdlTyping, KeysCarryTheirShiftedAndNonAsciiText) {
  if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t xvfb = ::fork();
  if (xvfb == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // Without auto-repeat: a key whose release a busy machine delays is not typed twice.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", "-r", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  const std::optional<std::string> number = base::testing::read_display_number(fds[0]);
  if (!number) GTEST_SKIP() << "Xvfb did not start";
  const std::string display = *number;
  base::testing::ScopedEnv d("DISPLAY", display);
  base::testing::ScopedEnv backend("QUON_WINDOW_BACKEND", "sdl");
  base::testing::ScopedEnv script("VORLANE_SIM_SCRIPT", std::nullopt);
  Typist typist;
  typist.display = display;
  typist.want = "São Paulo, ação! ABC def 12!?";
  {
    auto loop = EventLoop::create({});
    ASSERT_TRUE(loop) << loop.error().message();
    EXPECT_TRUE(cg::x11::attached()) << "the live desktop was not attached";
    loop->run(typist);
  }
  typist.typing.join();
  cg::x11::detach();
  appkit::pasteboard::x11::detach();
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  EXPECT_EQ(typist.typed, typist.want);
}

}  // namespace
}  // namespace os::window
