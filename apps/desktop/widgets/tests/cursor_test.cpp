// The cursor a live window shows over the widgets, with the pointer moved by the simulated
// desktop: the pointing hand over an enabled button, the switch, the trigger and an open list's
// rows; the default over a disabled button and over what an open list leaves inert behind it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/widgets/widgets.h"
#include "os/window/sim.h"
#include "quon/app/run.h"
#include "quon/app/tests/desk_test.h"

namespace vorlane::widgets {
namespace cursor_test {

namespace sim = os::window::sim;
namespace ev = os::window::event;
namespace el = quon::element::el;
using os::window::CursorIcon;
using quon::element::Tx;

struct Doc {};

Doc init_doc() {
  return {};
}

// Whether the field's list is open: an open list is modal, the rest of the window inert.
bool g_list_open = false;

// Rows of 36 points from the top: an enabled button, a disabled one (each with its press handler,
// as the pages attach it), a switch row, a field's trigger and, while open, its list's first row.
El view(const Doc&, quon::runtime::Cx&) {
  return el::col()
      .key("root")
      .w_full()
      .h_full()
      .child(Btn{.key = "on", .label = "Ativo", .kind = BtnKind::Secondary}.build().on_press(
          [](Doc&, Tx&) {}))
      .child(Btn{.key = "off", .label = "Inativo", .enabled = false, .kind = BtnKind::Secondary}
                 .build()
                 .on_press([](Doc&, Tx&) {}))
      .child(el::row().h(36).child(
          controls::switch_track("sw", "Switch", true).on_press([](Doc&, Tx&) {})))
      .child(select_field(
          "sel", {"a", "b"}, 0, g_list_open, false, [](Doc&, Tx&) {},
          on_pick([](Doc&, size_t) {})));
}

class Cursors : public quon::app::testing::DeskTest {};

struct Probe {
  const char* name;
  double x, y;  // window points
  CursorIcon expected;
};

TEST_F(Cursors, ThePointingHandShowsOverWhatReactsToThePointer) {
  struct Run {
    bool list_open;
    std::vector<Probe> probes;
  };
  const Run runs[] = {
      {false,
       {{"enabled button", 20, 18, CursorIcon::Pointer},
        {"disabled button", 20, 54, CursorIcon::Default},
        {"switch", 20, 82, CursorIcon::Pointer},
        {"trigger", 150, 126, CursorIcon::Pointer}}},
      {true,
       {{"first option row", 150, 170, CursorIcon::Pointer},
        {"enabled button behind the open list", 20, 18, CursorIcon::Default}}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.list_open ? "list open" : "list closed");
    g_list_open = run.list_open;
    SetUp();  // a fresh desktop, its window numbered 1 again
    auto app = quon::app::testing::doc_app(init_doc, view);
    quon::app::AppHandle handle = app.handle();
    std::vector<std::optional<CursorIcon>> seen(run.probes.size());
    for (size_t i = 0; i < run.probes.size(); ++i) {
      const Probe& p = run.probes[i];
      // Scale 2: window points are two physical pixels. The window is up well before 150 ms.
      at(150 + 40 * int(i), [p] { sim::send(1, ev::CursorMoved{p.x * 2, p.y * 2}); });
      at(170 + 40 * int(i), [&seen, i] {
        if (const auto w = sim::window(1)) seen[i] = w->cursor;
      });
    }
    at(150 + 40 * int(run.probes.size()), [&handle] { handle.quit(); });
    ASSERT_TRUE(std::move(app).run());
    for (size_t i = 0; i < run.probes.size(); ++i) {
      SCOPED_TRACE(run.probes[i].name);
      ASSERT_TRUE(seen[i]);
      EXPECT_EQ(*seen[i], run.probes[i].expected);
    }
  }
  g_list_open = false;
}

}  // namespace cursor_test
}  // namespace vorlane::widgets
