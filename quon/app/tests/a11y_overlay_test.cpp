// An assistive client on an application's overlay, end to end: the simulated client connects
// to the overlay's window, the host's accessibility step activates the runtime's record, and
// the updates the overlay's adapter sends after its frames are the runtime's own: every node
// with the tree information first, no node for a redraw that changed nothing, only the changed
// nodes after a state change, nothing while the client is away and a full tree when it is back.
#include <gtest/gtest.h>

#include <set>

#include "os/ax/sim.h"
#include "os/cv/cv.h"
#include "os/cv/sim.h"
#include "os/sim/sim.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/element/text_builders.h"

namespace quon::app {
namespace a11y_overlay_test {
namespace {

using namespace std::chrono_literals;
namespace sim = os::window::sim;
namespace overlay = window::overlay;
namespace assistive = os::ax::sim::assistive;

struct Panel {
  std::string status = "Ouvindo";
};

El panel_view(const Panel& p, runtime::Cx&) {
  El list = el::col().key("list").w(100).h(40).scroll();
  for (int i = 0; i < 6; ++i)
    list = std::move(list).child(
        el::text("Linha " + std::to_string(i)).key("l" + std::to_string(i)).h(20));
  El go = el::row().key("go").w(40).h(20).label("Ir").on_press([](Panel&, Tx&) {});
  return el::col()
      .key("panel")
      .w_full()
      .h_full()
      .child(el::text(p.status).key("status").a11y_role("status"))
      .child(std::move(go))
      .child(std::move(list));
}

struct Main {};
El main_view(const Main&, runtime::Cx&) {
  return el::col().key("root").w_full().h_full();
}

class A11yOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::reset();
    os::cv::sim::set_stepped(true);
    sim::set_displays({sim::Display{.size = {1600, 1000}, .scale = 2}});
    t0 = sim::now();
  }
  void TearDown() override { os::sim::reset(); }
  void refresh(std::chrono::milliseconds until) {
    for (auto t = 16'666'667ns; t < until; t += 16'666'667ns)
      sim::run_at(t0 + t, [] { os::cv::sim::step(1); });
  }
  static std::optional<os::window::WindowId> panel_window() {
    for (os::window::WindowId id = 1; id < 32; ++id)
      if (auto w = sim::window(id); w && w->title == "panel") return id;
    return std::nullopt;
  }
  static std::set<std::string> authors(const os::ax::TreeUpdate& u) {
    std::set<std::string> out;
    for (const auto& [id, node] : u.nodes)
      if (node.author_id) out.insert(*node.author_id);
    return out;
  }
  os::window::Instant t0;
};

TEST_F(A11yOverlay, TheClientGetsTheTreeThenOnlyWhatEachChangeTouched) {
  AppSpec<Main> spec;
  spec.title = "Host";
  spec.init = [] { return Main{}; };
  spec.view = main_view;
  spec.size = {200, 150};
  App<Main> app(spec);
  app.args = std::vector<std::string>{};
  overlay::OverlaySpec<Panel> panel;
  panel.key = "panel";
  panel.size = {160, 120};
  panel.view = panel_view;
  panel.interactive = true;
  panel.h_align = overlay::HAlign::Centre;
  panel.y_margin = 20;
  auto handle = app.add_overlay(panel, Panel{});
  handle.show();

  os::window::WindowId id = 0;
  std::map<std::string, size_t> counts;
  std::map<std::string, std::optional<os::ax::TreeUpdate>> seen;
  auto note = [&](std::string name) {
    counts[name] = assistive::updates(id);
    seen[name] = assistive::last_update(id);
  };
  sim::run_at(t0 + 100ms, [&] {
    id = panel_window().value_or(0);
    EXPECT_TRUE(assistive::activate(id));
  });
  sim::run_at(t0 + 150ms, [&] { note("activated"); });
  // A redraw that changes nothing the tree shows.
  sim::run_at(t0 + 160ms, [&] { handle.update([](Panel&, el::tx::Tx&) { return true; }); });
  sim::run_at(t0 + 200ms, [&] { note("unchanged"); });
  sim::run_at(t0 + 210ms, [&] {
    handle.update([](Panel& p, el::tx::Tx&) {
      p.status = "Transcrevendo";
      return true;
    });
  });
  sim::run_at(t0 + 260ms, [&] { note("status"); });
  sim::run_at(t0 + 300ms, [&] { assistive::deactivate(id); });
  sim::run_at(t0 + 310ms, [&] {
    handle.update([](Panel& p, el::tx::Tx&) {
      p.status = "Pronto";
      return true;
    });
  });
  sim::run_at(t0 + 350ms, [&] { note("away"); });
  sim::run_at(t0 + 400ms, [&] { assistive::activate(id); });
  sim::run_at(t0 + 450ms, [&] { note("back"); });
  sim::run_at(t0 + 600ms, [] { sim::request_close(1); });
  refresh(650ms);
  ASSERT_TRUE(std::move(app).run());

  ASSERT_EQ(counts["activated"], 1u) << "the activation's wake sends the full tree";
  const os::ax::TreeUpdate& full = *seen["activated"];
  ASSERT_TRUE(full.tree);
  EXPECT_EQ(full.tree->toolkit_name, "Quon");
  EXPECT_EQ(authors(full), (std::set<std::string>{"panel", "status", "go", "list", "l0", "l1", "l2",
                                                  "l3", "l4", "l5"}));
  // The redraw committed, so the tree was walked, but no node changed.
  ASSERT_EQ(counts["unchanged"], 2u);
  EXPECT_TRUE(seen["unchanged"]->nodes.empty());
  EXPECT_FALSE(seen["unchanged"]->tree);
  ASSERT_EQ(counts["status"], 3u);
  EXPECT_FALSE(seen["status"]->tree);
  // The panel's subtree text changed too.
  EXPECT_EQ(authors(*seen["status"]), (std::set<std::string>{"panel", "status"}));
  EXPECT_EQ(counts["away"], 3u) << "nothing is sent while no client is connected";
  ASSERT_EQ(counts["back"], 4u);
  const os::ax::TreeUpdate& again = *seen["back"];
  EXPECT_TRUE(again.tree) << "a client that comes back starts from a full tree";
  EXPECT_EQ(authors(again), authors(full));
  bool found = false;
  for (const auto& [node_id, node] : again.nodes)
    if (node.author_id == "status") found = node.label == "Pronto";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace a11y_overlay_test
}  // namespace quon::app
