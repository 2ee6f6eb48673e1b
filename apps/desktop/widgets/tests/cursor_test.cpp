// The cursor a live window shows over the widgets, with the pointer moved by the simulated
// desktop: the pointing hand over an enabled button, the option rows, the switch and the
// trigger; the default over a disabled button.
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

// Rows of 36 points from the top: an enabled button, a disabled one (each with its press handler,
// as the pages attach it), a switch row, an open field's trigger and its list's first row.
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
      .child(el::row().h(36).child(controls::switch_track("sw", true).on_press([](Doc&, Tx&) {})))
      .child(select_field(
          "sel", {"a", "b"}, 0, true, false, [](Doc&, Tx&) {}, on_pick([](Doc&, size_t) {})));
}

class Cursors : public quon::app::testing::DeskTest {};

TEST_F(Cursors, ThePointingHandShowsOverWhatReactsToThePointer) {
  struct Probe {
    const char* name;
    double x, y;  // window points
    CursorIcon expected;
  };
  const Probe probes[] = {
      {"enabled button", 20, 18, CursorIcon::Pointer},
      {"disabled button", 20, 54, CursorIcon::Default},
      {"switch", 20, 82, CursorIcon::Pointer},
      {"trigger", 150, 126, CursorIcon::Pointer},
      {"first option row", 150, 170, CursorIcon::Pointer},
  };
  auto app = quon::app::testing::doc_app(init_doc, view);
  quon::app::AppHandle handle = app.handle();
  std::vector<std::optional<CursorIcon>> seen(std::size(probes));
  for (size_t i = 0; i < std::size(probes); ++i) {
    const Probe& p = probes[i];
    // Scale 2: window points are two physical pixels. The window is up well before 150 ms.
    at(150 + 40 * int(i), [p] { sim::send(1, ev::CursorMoved{p.x * 2, p.y * 2}); });
    at(170 + 40 * int(i), [&seen, i] {
      if (const auto w = sim::window(1)) seen[i] = w->cursor;
    });
  }
  at(150 + 40 * int(std::size(probes)), [&handle] { handle.quit(); });
  ASSERT_TRUE(std::move(app).run());
  for (size_t i = 0; i < std::size(probes); ++i) {
    SCOPED_TRACE(probes[i].name);
    ASSERT_TRUE(seen[i]);
    EXPECT_EQ(*seen[i], probes[i].expected);
  }
}

}  // namespace cursor_test
}  // namespace vorlane::widgets
