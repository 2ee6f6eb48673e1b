// Drag-outs end to end on the simulated desktop: a pointer drag over an element with a
// drag-item provider starts one native dragging session through the window host (its
// pasteboard items, frames, drag image and source answers), the window's file drops pause
// while it runs, and the receiving application's move, cancel or abandonment reaches the
// element as exactly one outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/appkit/dragging_session.h"
#include "os/appkit/sim.h"
#include "os/window/sim.h"
#include "quon/element/handlers.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/window/drag_out.h"
#include "quon/window/testing/host_record.h"
#include "quon/window/testing/sim_window.h"

namespace quon::window {
namespace drag_out_window_test {
namespace {

using namespace std::chrono_literals;
namespace ak = os::appkit;
using Log = std::vector<std::string>;

struct App {
  element::DragItem item;
  Log log;
};

// A 60 x 40 tile at (0, 20) offering the app's item.
El tile_view(const App&, runtime::Cx&) {
  El tile = el::row().key("tile").size(60, 40);
  tile.handlers_mut().drag_out = el::handler_set::DragOut(StatesRef::call_handler(
      [](const App& a) -> std::optional<element::DragItem> { return a.item; }));
  tile.handlers_mut().on_drag_start =
      el::handler_set::Action(States::call_handler([](App& a, Tx&) { a.log.push_back("start"); }));
  return el::col().key("root").size(200, 150).child(el::row().size(200, 20)).child(std::move(tile));
}

// What the session looked like while it ran.
struct Seen {
  std::vector<ak::DragRect> frames;
  std::vector<std::vector<std::string>> types;  // of each item's writer
  std::optional<std::string> first_string;
  bool image = false;
  std::optional<uint64_t> outside, within;
  std::optional<bool> ignores_modifiers;
  std::vector<std::string> window_types;  // the window's dragged types during the drag
  bool synthesized = false;               // the event was made from the pressed button
};

Seen look() {
  Seen s;
  const auto session = ak::sim::dragging::session();
  if (!session) return s;
  for (const ak::NSDraggingItem& i : session->items) {
    s.frames.push_back(i.dragging_frame());
    s.image = s.image || i.contents() != nullptr;
    const auto* w = dynamic_cast<const ak::PasteboardWriter*>(i.writer().get());
    std::vector<std::string> types;
    if (w)
      for (const auto& r : w->item.typed.representations)
        types.push_back(r.type);
    s.types.push_back(types);
  }
  if (const auto* w = dynamic_cast<const ak::PasteboardWriter*>(session->items[0].writer().get()))
    if (const auto* d = w->item.typed.find("public.utf8-plain-text")) s.first_string = d->bytes;
  s.outside = ak::sim::dragging::source_operation_mask(ak::DraggingContext::OutsideApplication);
  s.within = ak::sim::dragging::source_operation_mask(ak::DraggingContext::WithinApplication);
  s.ignores_modifiers = ak::sim::dragging::ignores_modifier_keys();
  for (ak::NSWindow* w : ak::application_windows())
    if (w->delegate) s.window_types = w->dragged_types;
  s.synthesized = session->event.type == ak::EventType::LeftMouseDragged;
  return s;
}

Log drag_ends(const runtime::Core& core) {
  Log out;
  for (const std::string& l : core.log)
    if (l.starts_with("drag-end") || l.starts_with("drag-out")) out.push_back(l);
  return out;
}

class DragOutWindow : public testing::SimWindow {
 protected:
  // Presses the tile at (10, 30), moves 1.4 points (nothing starts), then 10 points.
  void drag(ms from) {
    move(from, 10, 30);
    at(from + 5ms, [] { ak::sim::set_pressed_mouse_buttons(1); });
    button(from + 10ms, true);
    move(from + 20ms, 11, 31);
    move(from + 40ms, 20, 30);
  }
  void release(ms when) {
    at(when - 1ms, [] { ak::sim::set_pressed_mouse_buttons(0); });
    button(when, false);
  }
};

TEST_F(DragOutWindow, ADragStartsOneSessionAndTheReceiversEndsGiveOneOutcomeEach) {
  struct Case {
    const char* name;
    uint64_t operation;
    const char* outcome;
  } cases[] = {
      {"the receiver moves the files", ak::kDragOperationMove, "Moved"},
      {"a generic operation counts as a move", ak::kDragOperationGeneric, "Moved"},
      {"the receiver copies", ak::kDragOperationCopy | ak::kDragOperationMove, "Copied"},
      {"the user cancels", ak::kDragOperationNone, "Cancelled"},
  };
  for (const Case& c : cases) {
    SetUp();
    App app;
    app.item.files = {"/tmp/a file.txt", "/tmp/b.txt", "/tmp/c.txt"};
    app.item.operations = element::kDragCopy | element::kDragMove;
    runtime::Runtime<App> core(runtime::testing::shared_text(), app, tile_view, false, 200, 150, 2);
    drag(100ms);
    Seen seen;
    uint64_t begun = 0;
    std::vector<std::string> restored;
    at(300ms, [&] {
      seen = look();
      begun = ak::sim::dragging::sessions_begun();
      EXPECT_TRUE(ak::sim::dragging::end(c.operation, {50, 50}));
      for (ak::NSWindow* w : ak::application_windows())
        if (w->delegate) restored = w->dragged_types;
    });
    release(350ms);
    run(core, 500ms);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(begun, 1u);
    EXPECT_EQ(core.state.log, (Log{"start"}));
    EXPECT_EQ(drag_ends(core),
              (Log{"drag-out root/tile", std::string("drag-end ") + c.outcome + " root/tile"}));
    // The snapshot is placed over the element's box; three items fan out 3 points apart.
    EXPECT_EQ(seen.frames,
              (std::vector<ak::DragRect>{{0, 20, 60, 40}, {3, 23, 60, 40}, {6, 26, 60, 40}}));
    EXPECT_TRUE(seen.image);
    const std::vector<std::string> file_types{"public.file-url", "public.url",
                                              "public.utf8-plain-text"};
    EXPECT_EQ(seen.types, (std::vector<std::vector<std::string>>(3, file_types)));
    EXPECT_EQ(seen.first_string, "/tmp/a file.txt");
    EXPECT_EQ(seen.outside, ak::kDragOperationCopy | ak::kDragOperationMove);
    EXPECT_EQ(seen.within, 0u) << "nothing is dropped within the application";
    EXPECT_EQ(seen.ignores_modifiers, false) << "copy or move: the modifier keys choose";
    EXPECT_TRUE(seen.synthesized);
    EXPECT_TRUE(seen.window_types.empty()) << "the window's own file drops pause";
    EXPECT_EQ(restored, (std::vector<std::string>{ak::kFilenamesPboardType}));
    TearDown();
  }
}

TEST_F(DragOutWindow, AnAbandonedSessionEndsAsNoneWhenTheNextDragOutStarts) {
  App app;
  app.item.text = "hello";
  runtime::Runtime<App> core(runtime::testing::shared_text(), app, tile_view, false, 200, 150, 2);
  drag(100ms);
  at(200ms, [] { ak::sim::dragging::abandon(); });
  release(250ms);
  drag(300ms);
  Seen second;
  at(450ms, [&] {
    second = look();
    ak::sim::dragging::end(ak::kDragOperationCopy);
  });
  release(500ms);
  run(core, 650ms);
  EXPECT_EQ(drag_ends(core), (Log{"drag-out root/tile", "drag-out root/tile",
                                  "drag-end Cancelled root/tile", "drag-end Copied root/tile"}));
  EXPECT_EQ(core.state.log, (Log{"start", "start"}));
  // Text alone: one item with the string, drawn over the element's visible part.
  ASSERT_EQ(second.frames.size(), 1u);
  EXPECT_EQ(second.types[0], (std::vector<std::string>{"public.utf8-plain-text"}));
  EXPECT_EQ(second.first_string, "hello");
  EXPECT_EQ(second.ignores_modifiers, true) << "copy alone";
}

// The receiver ends the session after the button went up, which the window never hears: no
// input follows, and the outcome's wake alone brings the turn that hands it to the element.
TEST_F(DragOutWindow, AnOutcomeWithNoLaterInputReachesTheElementOnItsWake) {
  App app;
  app.item.text = "hello";
  runtime::Runtime<App> core(runtime::testing::shared_text(), app, tile_view, false, 200, 150, 2);
  drag(100ms);
  Log before, after;
  at(300ms, [&] {
    ak::sim::set_pressed_mouse_buttons(0);
    before = drag_ends(core);
    EXPECT_TRUE(ak::sim::dragging::end(ak::kDragOperationCopy));
  });
  at(340ms, [&] { after = drag_ends(core); });
  run(core, 400ms);
  EXPECT_EQ(before, (Log{"drag-out root/tile"}));
  EXPECT_EQ(after, (Log{"drag-out root/tile", "drag-end Copied root/tile"}));
}

// The tile above a 60 x 40 target at (0, 60) that logs its hover changes and presses.
El tile_and_target_view(const App& a, runtime::Cx& cx) {
  El target = el::row().key("target").size(60, 40);
  target.handlers_mut().on_hover_change = el::handler_set::FlagAction(States::call_handler(
      [](App& s, bool on, Tx&) { s.log.push_back(on ? "target on" : "target off"); }));
  target.handlers_mut().on_press = el::handler_set::Action(
      States::call_handler([](App& s, Tx&) { s.log.push_back("target pressed"); }));
  return tile_view(a, cx).child(std::move(target));
}

// While the native drag runs, the pointer is the drag's: moves over the target, the pointer
// leaving and coming back, and a click on the target reach nothing in the window. Once the
// session ends, whether the receiver reports its end or the system lets go of it without a
// word, the same input reaches the target again.
TEST_F(DragOutWindow, PointerEventsWaitOutTheNativeDragAndFlowAgainOnceItEnds) {
  struct Case {
    const char* name;
    bool reported;
    Log ends;
  } cases[] = {
      {"the receiver drops the text", true, {"drag-out root/tile", "drag-end Copied root/tile"}},
      // The outcome comes only with the next drag-out, which this run does not start.
      {"the system lets go without telling the source", false, {"drag-out root/tile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    App app;
    app.item.text = "hello";
    runtime::Runtime<App> core(runtime::testing::shared_text(), app, tile_and_target_view, false,
                               200, 150, 2);
    drag(100ms);
    uint64_t running = 0;
    at(180ms, [&] { running = ak::sim::dragging::session() ? 1 : 0; });
    // During the session: over the target, out of the window, back, and a click there.
    move(200ms, 30, 80);
    send(210ms, os::window::event::CursorLeft{});
    move(220ms, 30, 80);
    button(230ms, true);
    release(240ms);
    Log during;
    at(300ms, [&] {
      during = core.state.log;
      if (c.reported)
        EXPECT_TRUE(ak::sim::dragging::end(ak::kDragOperationCopy));
      else
        ak::sim::dragging::abandon();
    });
    // After it: the same moves and click.
    move(320ms, 30, 80);
    at(335ms, [] { ak::sim::set_pressed_mouse_buttons(1); });
    button(340ms, true);
    release(360ms);
    run(core, 450ms);
    EXPECT_EQ(running, 1u);
    EXPECT_EQ(during, (Log{"start"}));
    EXPECT_EQ(core.state.log, (Log{"start", "target on", "target pressed"}));
    EXPECT_EQ(drag_ends(core), c.ends);
    TearDown();
  }
}

TEST_F(DragOutWindow, AProviderWithNothingToDragUsesUpTheAttempt) {
  App app;  // an empty item counts as nothing
  runtime::Runtime<App> core(runtime::testing::shared_text(), app, tile_view, false, 200, 150, 2);
  drag(100ms);
  move(160ms, 40, 30);
  release(200ms);
  run(core, 300ms);
  EXPECT_EQ(ak::sim::dragging::sessions_begun(), 0u);
  EXPECT_TRUE(drag_ends(core).empty());
  EXPECT_TRUE(core.state.log.empty());
}

// A runtime that holds one drag-out request for its host.
class Asking final : public testing::HostRecord {
 public:
  std::optional<runtime::host::drag_out::Request> request;
  std::shared_ptr<std::vector<runtime::input::DragEndEntry>> outcomes =
      std::make_shared<std::vector<runtime::input::DragEndEntry>>();
  std::optional<runtime::host::drag_out::Request> take_drag_out() override {
    return std::exchange(request, std::nullopt);
  }
  std::shared_ptr<std::vector<runtime::input::DragEndEntry>> drag_outcomes() override {
    return outcomes;
  }
  text::Atlas atlas;
  media::ImagePages pages;
  text::Atlas& glyphs() override { return atlas; }
  media::ImagePages& images() override { return pages; }

 protected:
  void turn(std::optional<double>) override {}
};

// Without a window the request ends at once as none, and its wake runs; with nothing asked the
// step takes nothing and wakes nothing.
TEST(DragOutStart, ARequestWithoutAWindowEndsAsNoneAtOnce) {
  Asking rt;
  int wakes = 0, canvases = 0;
  const auto canvas = [&]() -> std::optional<drag_out::Canvas> {
    ++canvases;
    return std::nullopt;
  };
  EXPECT_FALSE(drag_out::start(rt, nullptr, canvas, [&] { ++wakes; }));
  EXPECT_EQ(wakes, 0);
  rt.request.emplace();
  rt.request->key = "root/tile";
  rt.request->item.text = "hello";
  EXPECT_TRUE(drag_out::start(rt, nullptr, canvas, [&] { ++wakes; }));
  ASSERT_EQ(rt.outcomes->size(), 1u);
  EXPECT_EQ((*rt.outcomes)[0].key, "root/tile");
  EXPECT_EQ((*rt.outcomes)[0].outcome, runtime::input::DragOutcome::Cancelled);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(canvases, 0) << "nothing is pictured for a drag that cannot start";
}

}  // namespace
}  // namespace drag_out_window_test
}  // namespace quon::window
