// What handlers ask of the window through their sink, served by the live host: file dialogs
// on the system's panel (each callback runs exactly once: chosen, cancelled, replaced, or
// cancelled when the window goes away), the window size, appearance and the pending command.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "os/appkit/file_panel.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace fd = runtime::host::file_dialog;

struct Doc {
  int commands = 0;
};

Doc init_doc() {
  return {};
}
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full().bg(Color{0.2f, 0.2f, 0.25f, 1});
}

App<Doc> doc_app() {
  return testing::doc_app(init_doc, doc_view);
}

// Every answer a dialog's callback heard, by the dialog's title.
using Answers = std::map<std::string, std::vector<fd::Result>>;

class HandlerRequests : public testing::DeskTest {
 protected:
  // At `ms`, a handler (an update from another thread) asks for a dialog titled `title`.
  void ask(AppHandle& handle, int ms, std::string title, uint8_t kind = 0) {
    sim::run_at(t0 + std::chrono::milliseconds(ms), [this, &handle, title, kind] {
      std::thread([&handle, this, title, kind] {
        handle.with([this, title, kind](Doc&, Tx& tx) {
          fd::Request r;
          r.title = title;
          r.kind = kind;
          r.filters = {{"Text", {"txt", "md"}}};
          fd::open(tx, r, fd::Callback([this, title](States, const fd::Result& result, Tx&) {
                     answers[title].push_back(result);
                   }));
          return false;
        });
      }).join();
    });
  }
  Answers answers;
};

fd::Result chose(std::string path) {
  return fd::Result{std::optional<std::string>(std::move(path))};
}
const fd::Result kCancel = fd::Result{std::optional<std::string>()};

TEST_F(HandlerRequests, EveryFileDialogCallbackRunsExactlyOnce) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::optional<os::appkit::FilePanel> shown;
  ask(handle, 50, "chosen", 2);
  at(60, [&] {
    shown = os::appkit::sim::open_panel();
    EXPECT_TRUE(os::appkit::sim::complete_panel("/tmp/notes.md"));
  });
  ask(handle, 100, "cancelled");
  at(110, [] { EXPECT_TRUE(os::appkit::sim::complete_panel(std::nullopt)); });
  // A second request while the first is on screen is answered busy; the first stays.
  ask(handle, 150, "first");
  ask(handle, 160, "busy");
  at(170, [] {
    const auto p = os::appkit::sim::open_panel();
    EXPECT_TRUE(p && p->title == "first") << "the first dialog stays on screen";
    EXPECT_TRUE(os::appkit::sim::complete_panel("/tmp/b.txt"));
    EXPECT_FALSE(os::appkit::sim::complete_panel("/tmp/again.txt")) << "the panel ended";
  });
  // Hidden and then closed with a dialog open: it hears one cancel.
  ask(handle, 200, "hidden");
  at(210, [&] { std::thread([&] { handle.hide(); }).join(); });
  ask(handle, 250, "closed");
  at(260, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "chosen");
  EXPECT_EQ(shown->kind, os::appkit::FilePanel::Kind::Save);
  EXPECT_EQ(shown->extensions, (std::vector<std::string>{"txt", "md"}));
  const Answers expected = {
      {"chosen", {chose("/tmp/notes.md")}},
      {"cancelled", {kCancel}},
      {"first", {chose("/tmp/b.txt")}},
      {"busy", {fd::Result{fd::Failure{"a file dialog is already open"}}}},
      {"hidden", {kCancel}},
      {"closed", {kCancel}},
  };
  EXPECT_EQ(answers, expected);
  EXPECT_FALSE(os::appkit::sim::open_panel()) << "no panel outlives its window";
}

TEST_F(HandlerRequests, TheWindowTakesTheSizeAHandlerAsksFor) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::map<int, os::window::PhysicalSize> sizes;
  auto look = [&](int ms) { at(ms, [&, ms] { sizes[ms] = sim::window(1)->size; }); };
  at(50, [&] {
    handle.with([](Doc&, Tx& tx) {
      tx.set_window_size(420, std::nullopt);
      return false;
    });
  });
  look(100);
  at(150, [&] {
    handle.with([](Doc&, Tx& tx) {
      tx.set_window_size(std::nullopt, 460);
      return false;
    });
  });
  look(200);
  at(250, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(sizes[100].width, 840u) << "420 points at scale 2";
  EXPECT_EQ(sizes[200].width, 840u) << "the side not asked for stays";
  EXPECT_EQ(sizes[200].height, 920u) << "460 points";
}

TEST_F(HandlerRequests, APendingCommandRunsOnceOnTheState) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  std::atomic<int> ran{0};
  at(50, [&] {
    handle.with([&](Doc&, Tx& tx) {
      // The later command replaces the earlier one of the same sink.
      tx.command = Fn<void(States, Tx&)>([&](States, Tx&) { ran += 100; });
      tx.command = Fn<void(States, Tx&)>([&](States s, Tx&) {
        ++ran;
        ++s.get<Doc>().commands;
      });
      return false;
    });
  });
  int commands = -1;
  at(100, [&] {
    handle.with([&](Doc& d, Tx&) {
      commands = d.commands;
      return false;
    });
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(commands, 1);
}

}  // namespace
}  // namespace quon::app
