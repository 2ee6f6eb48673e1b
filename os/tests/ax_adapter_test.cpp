// The platform accessibility adapter with the simulated assistive client: the class check at
// attachment, updates applied only while a client is connected, nodes no parent lists dropped,
// notifications raised only when asked, and requests from many client threads at once (also
// run under ThreadSanitizer).
#include "os/ax/adapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "os/ax/sim.h"
#include "os/sim/sim.h"

namespace os::ax {
namespace ax_adapter_test {
namespace {

namespace assistive = os::ax::sim::assistive;

// Handlers that count what the adapter calls.
struct Calls {
  std::atomic<int> activations{0};
  std::mutex mutex;
  std::vector<ActionRequest> requests;
};

struct CountedActivation final : ActivationHandler {
  explicit CountedActivation(Calls& c) : calls(c) {}
  std::optional<TreeUpdate> request_initial_tree() override {
    ++calls.activations;
    return std::nullopt;
  }
  Calls& calls;
};

struct RecordedActions final : ActionHandler {
  explicit RecordedActions(Calls& c) : calls(c) {}
  void do_action(ActionRequest request) override {
    std::lock_guard lock(calls.mutex);
    calls.requests.push_back(std::move(request));
  }
  Calls& calls;
};

Node node(Role role, std::vector<uint64_t> children = {}) {
  Node n;
  n.role = role;
  n.children = std::move(children);
  return n;
}

class AssistiveClient : public testing::Test {
 protected:
  void SetUp() override { os::sim::reset(); }
  void TearDown() override { os::sim::reset(); }
  std::unique_ptr<SubclassingAdapter> attach() {
    auto a = SubclassingAdapter::attach(view, std::make_unique<CountedActivation>(calls),
                                        std::make_unique<RecordedActions>(calls));
    EXPECT_TRUE(a);
    return a ? std::move(*a) : nullptr;
  }
  std::shared_ptr<appkit::NSView> view =
      std::make_shared<appkit::NSView>(appkit::content_view_class());
  Calls calls;
};

TEST_F(AssistiveClient, UpdatesApplyOnlyWhileConnectedAndUnlistedNodesGo) {
  auto adapter = attach();
  TreeUpdate full;
  full.tree = TreeInfo{1, "Quon", "0.0.1"};
  full.nodes = {{1, node(Role::Window, {2, 3})}, {2, node(Role::Button)}, {3, node(Role::Label)}};
  full.focus = 2;
  EXPECT_FALSE(adapter->update_if_active(full)) << "no client yet";
  EXPECT_EQ(assistive::updates(*view), 0u);
  EXPECT_TRUE(assistive::connect(*view));
  EXPECT_EQ(calls.activations, 1);
  EXPECT_TRUE(assistive::connect(*view)) << "already connected";
  EXPECT_EQ(calls.activations, 1);
  EXPECT_TRUE(adapter->update_if_active(full));
  EXPECT_EQ(assistive::tree(*view).size(), 3u);
  EXPECT_EQ(assistive::focus(*view), 2u);

  // The root no longer lists 3; a node nobody lists never joins.
  TreeUpdate less;
  Node label = node(Role::Label);
  label.value = "new";
  less.nodes = {{1, node(Role::Window, {2})}, {3, label}, {9, node(Role::Button)}};
  less.focus = 2;
  adapter->update_view_focus_state(true);
  ASSERT_TRUE(adapter->update_if_active(less));
  const auto tree = assistive::tree(*view);
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_TRUE(tree.contains(1) && tree.contains(2));
  EXPECT_TRUE(assistive::notifications(*view).empty()) << "queued until raised";
  adapter->raise_events();
  EXPECT_EQ(assistive::notifications(*view),
            (std::vector<std::string>{"AXFocusedUIElementChanged"}));
  EXPECT_EQ(assistive::view_focused(*view), true);

  EXPECT_TRUE(assistive::leave(*view));
  EXPECT_FALSE(adapter->update_if_active(full));
  EXPECT_TRUE(assistive::tree(*view).empty());
  EXPECT_EQ(assistive::updates(*view), 2u);
  EXPECT_TRUE(assistive::connect(*view));
  EXPECT_EQ(calls.activations, 2) << "a client that comes back asks for the tree again";
  adapter.reset();
  EXPECT_FALSE(assistive::attached(*view));
  EXPECT_FALSE(assistive::request(*view, {Action::Click, 2, {}}));
}

TEST_F(AssistiveClient, AReclassedViewIsRefusedWithItsRunTimeClass) {
  const auto base = appkit::content_view_class();
  auto observed = appkit::objc::allocate_class_pair(base, "ObservedContentView");
  ASSERT_TRUE(observed);
  appkit::objc::class_add_method(
      *observed, "class",
      [base](appkit::Object&, std::vector<std::any>) { return std::any(base); });
  view->set_class(observed);
  auto refused = SubclassingAdapter::attach(view, std::make_unique<CountedActivation>(calls),
                                            std::make_unique<RecordedActions>(calls));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ObservedContentView");
  EXPECT_FALSE(assistive::attached(*view));
  // A subclass that keeps the inherited `class` answer is its own declared class.
  auto plain = appkit::objc::allocate_class_pair(base, "PlainSubclassView");
  ASSERT_TRUE(plain);
  view->set_class(plain);
  EXPECT_TRUE(attach());
}

// Many client threads at once, while the owner applies updates and reads: every request
// arrives once, each thread's in its order.
TEST_F(AssistiveClient, RequestsFromManyThreadsAllArriveInEachThreadsOrder) {
  auto adapter = attach();
  ASSERT_TRUE(assistive::connect(*view));
  constexpr int kThreads = 6, kEach = 200;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        assistive::request(*view, {Action::Increment, uint64_t(t + 1) << 16, double(i)});
        (void)assistive::tree(*view);
      }
    });
  TreeUpdate u;
  u.tree = TreeInfo{1, "Quon", "0.0.1"};
  u.nodes = {{1, node(Role::Window)}};
  for (int i = 0; i < 100; ++i) {
    u.focus = uint64_t(i % 2 + 1);
    adapter->update_if_active(u);
    adapter->update_view_focus_state(i % 3 == 0);
    adapter->raise_events();
  }
  for (std::thread& c : clients)
    c.join();
  std::lock_guard lock(calls.mutex);
  ASSERT_EQ(calls.requests.size(), size_t(kThreads * kEach));
  std::vector<double> next(kThreads, 0);
  for (const ActionRequest& r : calls.requests) {
    const size_t t = (r.target >> 16) - 1;
    ASSERT_LT(t, size_t(kThreads));
    EXPECT_EQ(std::get<double>(*r.data), next[t]);
    next[t] += 1;
  }
}

}  // namespace
}  // namespace ax_adapter_test
}  // namespace os::ax
