// The description's key hook installed on the main window's runtime: keys typed into the live
// window with nothing focused reach it, and a key it takes is consumed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/cg/key_codes.h"
#include "os/window/sim.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace key_hook_test {

using namespace std::chrono_literals;
namespace sim = os::window::sim;

struct Keys {};

std::vector<std::string> g_heard;

Keys init_keys() {
  return {};
}
El keys_view(const Keys&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}
// Runs on the main thread, the loop's; the test reads the list after the loop.
bool hook(Keys&, const KeyEvent& e) {
  g_heard.push_back(debug_text(e.key));
  return true;
}

class KeyHook : public testing::DeskTest {};

TEST_F(KeyHook, KeysWithNothingFocusedReachTheDescriptionsHook) {
  namespace vk = os::cg::key;
  using WKey = os::window::Key;
  g_heard.clear();
  App<Keys> app = testing::doc_app(init_keys, keys_view);
  app.spec.key = hook;
  at(50,
     [] { sim::send(1, sim::key(vk::kLetters[0], WKey::character("a"), WKey::character("a"))); });
  at(80, [] { sim::send(1, sim::key(vk::kEscape, WKey::named("Escape"), WKey::named("Escape"))); });
  at(120, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(g_heard, (std::vector<std::string>{"Text(\"a\")", "Escape"}));
}

}  // namespace key_hook_test
}  // namespace quon::app
