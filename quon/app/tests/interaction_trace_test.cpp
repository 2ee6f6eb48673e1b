// Interaction tracing end to end: a window of the framework on the simulated desktop, tracing
// on, exports to a real collector on 127.0.0.1 what its clicks and frames cost, as the
// collector receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/testing/loopback_http_server.h"
#include "base/testing/scoped_env.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace quon::app::interaction_trace_test {

// Keeps the thread busy on arithmetic, looking at the clock rarely so that a sample almost
// always lands here; not inlined and visible to the symbol lookup, so that the watchdog's
// samples name it.
__attribute__((noinline)) void busy_view_frame(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  volatile uint64_t sink = 0;
  do {
    for (int i = 0; i < (1 << 14); ++i)
      sink = sink + uint64_t(i) * 7;
  } while (std::chrono::steady_clock::now() < until);
}

namespace {

namespace sim = os::window::sim;
namespace ev = os::window::event;
using json = nlohmann::json;

// How long the button's handler keeps the main thread busy, and whether the next view spins.
std::atomic<int> handler_ms{0};
std::atomic<bool> spin_next_view{false};

struct Doc {};

Doc init_doc() {
  return {};
}

// The button fills the window.
El button_view(const Doc&, runtime::Cx&) {
  if (spin_next_view.exchange(false)) busy_view_frame(80);
  return el::col().key("root").w_full().h_full().child(
      el::col().key("btn-busy").w_full().h_full().on_press([](Doc&, Tx&) {
        // CPU time of this thread, so that a loaded machine stretches the handler instead.
        auto cpu_ms = [] {
          timespec t{};
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
          return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
        };
        const double until = cpu_ms() + handler_ms.load();
        while (cpu_ms() < until) {
        }
        return true;
      }));
}

std::string text_of(const json& span, std::string_view key) {
  for (const json& a : span["attributes"])
    if (a["key"] == key) {
      const json& v = a["value"];
      if (v.contains("stringValue")) return v["stringValue"];
      if (v.contains("intValue")) return v["intValue"];
      return v["doubleValue"].dump();
    }
  return {};
}

class InteractionTrace : public testing::DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    // The desktop's clock runs ahead of the process's monotonic clock, which the tracker reads,
    // so that its events never look older than the frame that handles them.
    sim::advance(std::chrono::steady_clock::now() - sim::now() + std::chrono::hours(1));
    t0 = sim::now();
  }

  // Runs the window, clicking the button at 100 ms and closing it at 400 ms; every span the
  // collector received, in the order they came.
  std::vector<json> run(std::function<void()> at_100 = {}) {
    at(100, [] { sim::send(1, ev::CursorMoved{150 * 2, 100 * 2}); });
    at(120, [] { sim::send(1, ev::MouseInput{true, os::window::MouseButton::Left}); });
    at(160, [] { sim::send(1, ev::MouseInput{false, os::window::MouseButton::Left}); });
    if (at_100) at(100, std::move(at_100));
    at(400, [] { sim::request_close(1); });
    EXPECT_TRUE(std::move(app).run());
    std::vector<json> spans;
    for (const base::testing::ReceivedRequest& r : collector.received()) {
      EXPECT_EQ(r.path, "/v1/traces");
      const json body = json::parse(r.body);
      for (const json& s : body["resourceSpans"][0]["scopeSpans"][0]["spans"])
        spans.push_back(s);
    }
    return spans;
  }

  static std::vector<json> named(const std::vector<json>& spans, std::string_view name) {
    std::vector<json> out;
    for (const json& s : spans)
      if (s["name"] == name) out.push_back(s);
    return out;
  }

  // The run exports to the first collector it is given, which the desktop's reset forgets: each
  // case has its own.
  base::testing::LoopbackHttpServer collector;
  base::testing::ScopedEnv perf{"QUON_PERF", "1"};
  base::testing::ScopedEnv endpoint{"OTEL_EXPORTER_OTLP_ENDPOINT",
                                    "http://127.0.0.1:" + std::to_string(collector.port())};
  App<Doc> app = testing::doc_app(init_doc, button_view);
};

TEST_F(InteractionTrace, ASlowClickIsOneInteractionSpanWithItsHandlerTimeUnderUpdate) {
  handler_ms = 40;
  const std::vector<json> spans = run();
  const std::vector<json> slow = named(spans, "ui.interaction");
  ASSERT_EQ(slow.size(), 1u);
  const json& s = slow[0];
  EXPECT_EQ(text_of(s, "quon.action"), "on_press");
  EXPECT_NE(text_of(s, "quon.route").find("btn-busy"), std::string::npos);
  EXPECT_NE(text_of(s, "quon.control").find("btn-busy"), std::string::npos);
  // The handler had the CPU for 40 ms; when the thread also waited for it most of the time (a
  // loaded machine), the cause says so.
  const double cpu = std::stod(text_of(s, "quon.cpu_ms")),
               work = std::stod(text_of(s, "quon.work_ms"));
  EXPECT_GE(cpu, 40);
  EXPECT_EQ(text_of(s, "quon.cause"), cpu / work >= 0.5 ? "cpu" : "scheduler_wait")
      << cpu << " ms of CPU in " << work << " ms";

  // Its children, in the order the exporter writes the phases of an interaction.
  std::vector<std::string> children;
  double handler = -1;
  for (const json& c : spans) {
    if (!c.contains("parentSpanId") || c["parentSpanId"] != s["spanId"]) continue;
    children.push_back(c["name"]);
    if (c["name"] == "update") handler = std::stod(text_of(c, "quon.handler_ms"));
  }
  const std::vector<std::string> order = {"queue_wait", "update", "encode", "present_wait"};
  std::vector<std::string> in_order;
  for (const std::string& n : order)
    if (std::find(children.begin(), children.end(), n) != children.end()) in_order.push_back(n);
  EXPECT_EQ(children, in_order);
  EXPECT_GE(handler, 40);
}

TEST_F(InteractionTrace, AFastClickLeavesOnlyItsRollUpWhenTheWindowCloses) {
  handler_ms = 0;
  const std::vector<json> spans = run();
  EXPECT_TRUE(named(spans, "ui.interaction").empty());
  int presses = 0;
  for (const json& r : named(spans, "ui.rollup")) {
    if (text_of(r, "quon.action") != "on_press") continue;
    ++presses;
    EXPECT_NE(text_of(r, "quon.control").find("btn-busy"), std::string::npos);
    EXPECT_EQ(text_of(r, "quon.count"), "1");
    EXPECT_EQ(text_of(r, "quon.slow"), "0");
  }
  EXPECT_EQ(presses, 1);
}

TEST_F(InteractionTrace, ASlowFrameWithoutInputNamesTheBusyFunction) {
  handler_ms = 0;
  AppHandle handle = app.handle();
  const std::vector<json> spans = run([&handle] {
    spin_next_view = true;
    handle.with([](Doc&, Tx&) { return true; });
  });
  int busy = 0;
  for (const json& f : named(spans, "ui.frame"))
    busy += text_of(f, "quon.hot.0")
                .starts_with("quon::app::interaction_trace_test::busy_view_frame(int)");
  EXPECT_EQ(busy, 1);
}

}  // namespace
}  // namespace quon::app::interaction_trace_test
