// Incoming URLs at a real start-up: one that arrives while the main window is being built
// (after the event loop was created) reaches the application's hook once, after the window
// exists and before any later one; an application without a URL hook leaves no handler behind
// once the loop has resumed.
#include <gtest/gtest.h>

#include "os/appkit/apple_event.h"
#include "os/appkit/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"
#include "quon/platform/incoming_url.h"

namespace quon::app {
namespace url_test {
namespace {

namespace sim = os::window::sim;

struct Doc {
  std::vector<std::string> urls;
  bool early_collected = false;
};

Doc init_doc() {
  return {};
}
El doc_view(const Doc&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}
// Runs while the main window is built, before it listens.
void send_early(Doc& d, Waker) {
  d.early_collected = os::appkit::sim::send_url("vorlane://early");
}

class IncomingUrlStartUp : public testing::DeskTest {
 protected:
  // Earlier event loops of this process left the handler installed: back to a fresh process.
  void SetUp() override {
    testing::DeskTest::SetUp();
    platform::open_url::incoming::end_launch();
  }
};

TEST_F(IncomingUrlStartUp, AUrlBeforeTheWindowExistsReachesTheHookOnceAndFirst) {
  App<Doc> app = testing::doc_app(init_doc, doc_view);
  app.spec.setup = send_early;
  app.url_hook = [](Doc& d, std::string_view url, Tx&) { d.urls.emplace_back(url); };
  AppHandle handle = app.handle();
  at(50, [] { EXPECT_TRUE(os::appkit::sim::send_url("vorlane://later")); });
  Doc seen;
  at(100, [&] {
    handle.with([&](Doc& d, Tx&) {
      seen = d;
      return false;
    });
  });
  at(150, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_TRUE(seen.early_collected) << "the handler was not installed at the loop's creation";
  EXPECT_EQ(seen.urls, (std::vector<std::string>{"vorlane://early", "vorlane://later"}));
}

TEST_F(IncomingUrlStartUp, WithoutAHookTheHandlerIsGoneOnceTheLoopRuns) {
  App<Doc> app = testing::doc_app(init_doc, doc_view);
  app.spec.setup = send_early;
  AppHandle handle = app.handle();
  bool installed = true, delivered = true;
  at(50, [&] {
    installed = os::appkit::ae_get_event_handler(os::appkit::kInternetEventClass,
                                                 os::appkit::kAEGetURL, false) == 0;
    delivered = os::appkit::sim::send_url("vorlane://nobody");
  });
  at(100, [] { sim::request_close(1); });
  ASSERT_TRUE(std::move(app).run());
  EXPECT_FALSE(installed);
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace url_test
}  // namespace quon::app
