// What handlers ask of the window through their sink, served by the live host: file dialogs
// shown over the window (each callback runs exactly once, with the failure of the missing
// native dialogs, and no system panel opens), the window size and the pending command.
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

// Every kind of dialog, asked while the window is shown and while it is hidden, hears the one
// failure; a second dialog asked by the same handler is busy behind the first. No panel of the
// system's is ever opened.
TEST_F(HandlerRequests, EveryFileDialogCallbackRunsExactlyOnceWithTheMissingFeature) {
  App<Doc> app = doc_app();
  AppHandle handle = app.handle();
  ask(handle, 50, "save", 2);
  ask(handle, 100, "open", 0);
  ask(handle, 150, "folder", 1);
  at(180, [&] {
    std::thread([&handle, this] {
      handle.with([this](Doc&, Tx& tx) {
        for (const char* title : {"first", "busy"}) {
          fd::Request r;
          r.title = title;
          fd::open(tx, r, fd::Callback([this, title](States, const fd::Result& result, Tx&) {
                     answers[title].push_back(result);
                   }));
        }
        return false;
      });
    }).join();
  });
  at(200, [&] { std::thread([&] { handle.hide(); }).join(); });
  ask(handle, 220, "hidden");
  bool panel = false;
  for (int ms : {60, 110, 160, 190, 230})
    at(ms, [&] { panel = panel || os::appkit::sim::open_panel().has_value(); });
  at(260, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());

  const fd::Result missing{fd::Failure{fd::kNoNativeDialogs}};
  const Answers expected = {
      {"save", {missing}},
      {"open", {missing}},
      {"folder", {missing}},
      {"first", {missing}},
      {"busy", {fd::Result{fd::Failure{"a file dialog is already open"}}}},
      {"hidden", {missing}},
  };
  EXPECT_EQ(answers, expected);
  EXPECT_FALSE(panel) << "no system panel is shown";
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
