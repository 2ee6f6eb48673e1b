// The inbox of incoming URLs behind the get-URL handler: the first listener hears each URL,
// URLs are collected from the event loop's creation until a window listens, the handler goes
// again when nobody listens once the loop has resumed, another component's handler is left
// alone at start, and nothing a listener throws reaches the system.
#include "quon/platform/incoming_url.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/testing/log_capture.h"
#include "os/appkit/apple_event.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"

namespace quon::platform::open_url::incoming {
namespace incoming_url_test {
namespace {

namespace ae = os::appkit;

bool handler_installed() {
  return ae::ae_get_event_handler(ae::kInternetEventClass, ae::kAEGetURL, false) == 0;
}

class IncomingUrls : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  // Every test ends with no listener, nothing collected and the handler removed.
  void TearDown() override {
    end_launch();
    os::sim::reset();
  }
  Listener into(std::vector<std::string>& heard, std::string tag = "") {
    return [&heard, tag](Link link) { heard.push_back(tag + link.text); };
  }
};

TEST_F(IncomingUrls, TheFirstListenerHearsEachUrlUntilItGoes) {
  std::vector<std::string> heard;
  std::optional<Listening> first = listen(into(heard, "1:"));
  ASSERT_TRUE(first);
  std::optional<Listening> second = listen(into(heard, "2:"));
  ASSERT_TRUE(second);
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://one"));
  first.reset();
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://two")) << "the handler stays installed";
  second.reset();
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://three"));
  EXPECT_EQ(heard, (std::vector<std::string>{"1:vorlane://one", "2:vorlane://two"}));
}

TEST_F(IncomingUrls, UrlsOfTheStartUpReachTheListenerOnceInOrderBeforeLaterOnes) {
  std::vector<std::string> heard;
  EXPECT_FALSE(os::appkit::sim::send_url("vorlane://too-early")) << "no handler yet";
  start();
  EXPECT_TRUE(handler_installed());
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://a"));
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://b"));
  std::optional<Listening> window = listen(into(heard));
  EXPECT_EQ(heard, (std::vector<std::string>{"vorlane://a", "vorlane://b"}));
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://c"));
  end_launch();
  EXPECT_TRUE(handler_installed()) << "someone listens";
  std::optional<Listening> another = listen(into(heard, "again:"));
  EXPECT_EQ(heard, (std::vector<std::string>{"vorlane://a", "vorlane://b", "vorlane://c"}));
}

TEST_F(IncomingUrls, WithoutAListenerTheHandlerGoesOnceTheLoopHasResumed) {
  start();
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://lost"));
  EXPECT_FALSE(listen(nullptr)) << "an application without a URL hook does not listen";
  end_launch();
  EXPECT_FALSE(handler_installed());
  std::vector<std::string> heard;
  std::optional<Listening> late = listen(into(heard));
  ASSERT_TRUE(late);
  EXPECT_TRUE(heard.empty()) << "what was collected is gone";
  EXPECT_TRUE(handler_installed());
}

TEST_F(IncomingUrls, AnotherComponentsHandlerStaysAtStartAndListeningReplacesIt) {
  std::vector<std::string> foreign;
  auto cls = ae::objc::allocate_class_pair(ae::objc::ns_object(), "ForeignUrlHandler");
  ASSERT_TRUE(cls);
  ae::objc::class_add_method(
      *cls, "onUrl:reply:", [&foreign](ae::Object&, std::vector<std::any> a) {
        const auto* event = std::any_cast<const ae::AppleEventDescriptor*>(a[0]);
        foreign.push_back(
            *event->param_descriptor_for_keyword(ae::kKeyDirectObject)->string_value());
        return std::any();
      });
  ae::objc::register_class_pair(cls);
  ae::AppleEventManager::shared()->set_event_handler(
      std::make_shared<ae::Object>(cls), "onUrl:reply:", ae::kInternetEventClass, ae::kAEGetURL);
  start();
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://theirs"));
  std::vector<std::string> heard;
  std::optional<Listening> window = listen(into(heard));
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://ours"));
  EXPECT_EQ(foreign, (std::vector<std::string>{"vorlane://theirs"}));
  EXPECT_EQ(heard, (std::vector<std::string>{"vorlane://ours"}));
}

TEST_F(IncomingUrls, EventsWithoutAUrlAndThrowingListenersStayInside) {
  std::vector<std::string> heard;
  std::optional<Listening> window = listen([&heard](const Link& link) {
    if (link.text == "vorlane://bad") throw std::runtime_error("listener failed");
    heard.push_back(link.text);
  });
  base::testing::LogCapture log;
  EXPECT_TRUE(ae::sim::send_get_url_event(std::nullopt));
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://bad"));
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://good"));
  EXPECT_EQ(heard, (std::vector<std::string>{"vorlane://good"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"quon: open-url handler panicked\n"}));
}

TEST_F(IncomingUrls, NoListenerWhenTheHandlerCannotBeInstalled) {
  os::appkit::sim::fail_url_handler(true);
  EXPECT_FALSE(listen([](Link) {}));
  start();
  EXPECT_FALSE(handler_installed());
  os::appkit::sim::fail_url_handler(false);
  std::optional<Listening> off_main;
  std::thread([&] { off_main = listen([](Link) {}); }).join();
  EXPECT_FALSE(off_main) << "the handler is installed on the main thread only";
}

}  // namespace
}  // namespace incoming_url_test
}  // namespace quon::platform::open_url::incoming
