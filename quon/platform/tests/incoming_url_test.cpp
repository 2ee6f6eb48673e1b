// The inbox of incoming URLs: registrations hear every URL, URLs that come while nobody
// listens wait for the first registration, and a dropped registration hears nothing more.
#include <gtest/gtest.h>

#include "os/appkit/main_menu.h"
#include "os/appkit/sim.h"
#include "os/sim/sim.h"
#include "quon/platform/incoming_url.h"

namespace quon::platform::open_url::incoming {
namespace {

class IncomingUrls : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
};

TEST_F(IncomingUrls, EachRegistrationHearsTheUrlsWhileItLasts) {
  std::vector<std::string> a, b;
  auto first = listen([&](std::string url) { a.push_back(url); });
  ASSERT_TRUE(first);
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://one"));
  {
    auto second = listen([&](std::string url) { b.push_back(url); });
    ASSERT_TRUE(second);
    EXPECT_TRUE(os::appkit::sim::send_url("vorlane://two"));
  }
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://three"));
  EXPECT_EQ(a, (std::vector<std::string>{"vorlane://one", "vorlane://two", "vorlane://three"}));
  EXPECT_EQ(b, (std::vector<std::string>{"vorlane://two"}));
}

TEST_F(IncomingUrls, AUrlThatCameWhileNobodyListenedGoesToTheFirstRegistration) {
  std::vector<std::string> heard;
  {
    auto gone = listen([&](std::string url) { heard.push_back("gone " + url); });
    ASSERT_TRUE(gone);
  }
  EXPECT_TRUE(os::appkit::sim::send_url("vorlane://launch")) << "the handler stays installed";
  EXPECT_TRUE(heard.empty());
  auto later = listen([&](std::string url) { heard.push_back(url); });
  ASSERT_TRUE(later);
  EXPECT_EQ(heard, (std::vector<std::string>{"vorlane://launch"}));
  auto another = listen([&](std::string url) { heard.push_back("another " + url); });
  EXPECT_EQ(heard.size(), 1u) << "a waiting URL is handed over once";
}

TEST_F(IncomingUrls, NoRegistrationWhenTheHandlerCannotBeInstalled) {
  os::appkit::sim::fail_url_handler(true);
  EXPECT_FALSE(listen([](std::string) {}));
  EXPECT_FALSE(listen(nullptr));
}

}  // namespace
}  // namespace quon::platform::open_url::incoming
