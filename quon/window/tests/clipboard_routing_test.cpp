// Clipboard keys and input-method events sent through the simulated window: Command+C in a
// rich field with pills and Command+V into another keep the pills until another application
// writes, a copy reaches the simulated pasteboard through the worker, and compositions reach
// the focused field (a secure field drops them).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/testing/eventually.h"
#include "os/appkit/pasteboard.h"
#include "os/appkit/sim.h"
#include "os/cg/key_codes.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/clipboard/memory.h"
#include "quon/clipboard/native.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/handler.h"
#include "quon/window/host.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace clipboard_routing_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace vk = os::cg::key;
using WKey = os::window::Key;

struct Fields {
  edit::TextEdit a{""};
  edit::TextEdit b{""};
  bool secure = false;
};

using runtime::testing::handler;

El field(const edit::TextEdit& shown, const char* key, edit::TextEdit Fields::*member,
         bool secure) {
  edit::TextEdit e = shown;
  if (secure) e.set_secure(true);
  El f = el::text_input(e, text::Font{}).key(key).size(160, 40);
  f.input->hooks[0] = Rc<std::function<void()>>::make([] {});
  f.input->handlers.binding = element::Fn<edit::TextEdit&(States)>(
      handler([member](Fields& s) -> edit::TextEdit& { return s.*member; }));
  return f;
}

El two_fields(const Fields& s) {
  return el::col()
      .key("root")
      .size(200, 150)
      .child(field(s.a, "a", &Fields::a, s.secure))
      .child(field(s.b, "b", &Fields::b, false));
}

class ClipboardRouting : public testing::SimWindow {
 protected:
  void SetUp() override {
    SimWindow::SetUp();
    core = std::make_unique<runtime::Runtime<Fields>>(
        runtime::testing::shared_text(), Fields{},
        [](const Fields& s, runtime::Cx&) { return two_fields(s); }, false, 200, 150, 2);
  }

  void chord(ms at, char letter) {
    const uint16_t code = vk::kLetters[letter - 'a'];
    const WKey k = WKey::character(std::string(1, letter));
    send(at - 5ms, ev::ModifiersChanged{os::window::kSuper});
    send(at, sim::key(code, k, k, true, false));
    send(at + 4ms, sim::key(code, k, k, false, false));
    send(at + 10ms, ev::ModifiersChanged{0});
  }
  void focus(ms when, const char* key) {
    at(when, [this, key] { runtime::input::focus::set_focus(*core, key, true); });
  }
  void ime(ms when, ev::Ime::Kind kind, std::string text) {
    send(when, ev::Ime{kind, std::move(text)});
  }
  void run(ms until) { SimWindow::run(*core, until); }

  std::unique_ptr<runtime::Runtime<Fields>> core;
};

std::vector<edit::MarkRange> pills_of(const edit::TextEdit& e) {
  std::vector<edit::MarkRange> out;
  for (const edit::MarkRange& m : e.marks)
    if (m.mark.kind == edit::model::kPill) out.push_back(m);
  return out;
}

TEST_F(ClipboardRouting, PillsSurviveTheirOwnCopyAndDropAfterAForeignWrite) {
  auto memory = std::make_shared<clipboard::Memory>();
  quon::runtime::host::own(*core).clipboard_memory = memory;
  core->state.a = edit::TextEdit::from_html("<p>hi <span data-pill=\"ana\">Ana</span></p>");
  core->state.a.set_selection(0, core->state.a.text.size());
  core->state.b.rich = true;
  focus(50ms, "root/a");
  chord(100ms, 'c');
  focus(150ms, "root/b");
  chord(200ms, 'v');
  // Another application copies the very same text and HTML.
  at(300ms, [memory] {
    std::lock_guard g(memory->lock);
    clipboard::ClipboardContent same = *memory->content;
    memory->content = std::move(same);
    ++memory->change;
  });
  chord(350ms, 'v');
  run(450ms);
  const edit::TextEdit& b = core->state.b;
  EXPECT_EQ(b.text, "hi Anahi Ana");
  const std::vector<edit::MarkRange> pills = pills_of(b);
  ASSERT_EQ(pills.size(), 1u) << "only the paste of the own copy keeps its pill";
  EXPECT_EQ(pills[0].mark.value, "ana");
  EXPECT_EQ(pills[0].start, 3u);
  EXPECT_EQ(pills[0].end, 6u);
}

TEST_F(ClipboardRouting, ACopyReachesTheSimulatedPasteboardThroughTheWorker) {
  core->state.a = edit::TextEdit::from_html("<p>plain <strong>bold</strong></p>");
  core->state.a.set_selection(6, core->state.a.text.size());
  focus(50ms, "root/a");
  chord(100ms, 'c');
  run(200ms);
  std::optional<std::string> text, html;
  EXPECT_TRUE(base::testing::eventually([&] {
    for (const auto& item : os::appkit::sim::pasteboard::items()) {
      text = os::appkit::pasteboard::text_of(item);
      html = os::appkit::pasteboard::data_of(item, os::appkit::pasteboard::kTypeHTML);
    }
    return text.has_value();
  }));
  EXPECT_EQ(text, "bold");
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<strong>bold</strong>"), std::string::npos) << *html;
}

TEST_F(ClipboardRouting, CompositionsReachTheFocusedFieldUnlessItIsSecure) {
  for (const bool secure : {false, true}) {
    SetUp();
    core->state.secure = secure;
    core->state.a = edit::TextEdit("ab");
    focus(50ms, "root/a");
    ime(100ms, ev::Ime::Kind::Enabled, "");
    ime(110ms, ev::Ime::Kind::Preedit, "ka");
    std::string shown;
    at(150ms, [&] { shown = core->state.a.display().first; });
    ime(200ms, ev::Ime::Kind::Commit, "\u304b");
    run(300ms);
    if (secure) {
      EXPECT_EQ(core->state.a.text, "ab");
      EXPECT_EQ(shown.find("ka"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown, "abka");
      EXPECT_EQ(core->state.a.text, "ab\u304b");
    }
    EXPECT_FALSE(core->state.a.preedit);
    TearDown();
  }
}

}  // namespace
}  // namespace clipboard_routing_test
}  // namespace quon::window
