// Delivering laid-out rectangles to layout-read handlers: once when new, again only past half a
// point from what the handler last received, in window or screen space.
#include <gtest/gtest.h>

#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/testing/actions.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime {
namespace layout_read_test {
namespace {

class Delivery : public testing::TableTest {
 protected:
  // list (scrolled by 30) ─ card, and a leaving panel ─ inside.
  void SetUp() override {
    list = add("list");
    card = add("list/card", list);
    panel = add("panel");
    inside = add("panel/inside", panel);
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      mount(i);
    leave(panel);
    scroll::own(rt).scrolls[rt.nodes[list].id].offset_y = 30;
    place(card, {10, 100, 50, 20});
    place(inside, {0, 0, 10, 10});
    Handlers h;
    h.on_layout_tx = el::handler_set::LayoutTx([](States, quon::motion::Rect, Tx&) {});
    h.on_drawn_layout_tx = el::handler_set::LayoutTx([](States, quon::motion::Rect, Tx&) {});
    rt.nodes[card].handlers = h.to_rc();
    rt.nodes[inside].handlers = h.to_rc();
  }
  void place(uint32_t i, quon::motion::Rect r) {
    rt.nodes[i].abs = {r.x, r.y, r.x + r.w, r.y + r.h};
  }
  // (tag, key, rectangle) of every queued action, and the queue emptied.
  std::vector<std::tuple<input::ActionKind, std::string, std::array<float, 4>>> take() {
    std::vector<std::tuple<input::ActionKind, std::string, std::array<float, 4>>> out;
    for (const input::Queued& q : rt.input_state.actions.entries) {
      const auto* t = std::get_if<input::act::LayoutTx>(&q.action);
      const auto* l = std::get_if<input::act::Layout>(&q.action);
      out.push_back({q.kind(), testing::key_of(q.action),
                     t   ? t->rect
                     : l ? l->rect
                         : input::Rect{}});
    }
    input::own(rt).actions.entries.clear();
    return out;
  }
  uint32_t list = 0, card = 0, panel = 0, inside = 0;
};

using Queued = std::vector<std::tuple<input::ActionKind, std::string, std::array<float, 4>>>;
using enum input::ActionKind;

TEST_F(Delivery, ANewHandlerHearsOnceInWindowSpaceAndLeavingSubtreesNever) {
  EXPECT_TRUE(frame::deliver_layout_reads(rt, false, false));
  // The list's offset is applied; the leaving panel's element is not told.
  EXPECT_EQ(take(), (Queued{{LayoutTx, "list/card", {10, 70, 50, 20}}}));
  EXPECT_FALSE(frame::deliver_layout_reads(rt, false, false));
  EXPECT_EQ(take(), Queued{});
}

// Moving the window tells the handlers of drawn rectangles at once; window-space ones not.
TEST_F(Delivery, AWindowMoveRedeliversDrawnRectangles) {
  frame::deliver_layout_reads(rt, false, false);
  frame::deliver_layout_reads(rt, false, true);
  take();
  EXPECT_TRUE(host::set_screen_origin(rt, 100, 50));
  EXPECT_EQ(take(), (Queued{{Layout, "list/card", {110, 120, 50, 20}}}));
  EXPECT_FALSE(host::set_screen_origin(rt, 100, 50));
  EXPECT_EQ(take(), Queued{});
}

TEST_F(Delivery, DriftIsMeasuredFromTheLastReport) {
  frame::deliver_layout_reads(rt, false, false);
  take();
  // 0.2 points a frame: the third frame is 0.6 away from what the handler received.
  const std::vector<size_t> want = {0, 0, 1, 0, 0, 1};
  for (size_t frame = 0; frame < want.size(); ++frame) {
    place(card, {10 + 0.2f * float(frame + 1), 100, 50, 20});
    frame::deliver_layout_reads(rt, false, false);
    EXPECT_EQ(take().size(), want[frame]) << "frame " << frame;
  }
}

TEST_F(Delivery, DrawnReportsAddTheScreenOriginAndOnlyTheNewestWaits) {
  host::own(rt).screen_origin = {200, 300};
  frame::deliver_layout_reads(rt, false, true);
  place(card, {10, 110, 50, 20});
  frame::deliver_layout_reads(rt, false, true);
  // The layout-read handler's own report is not culled by drawn ones.
  frame::deliver_layout_reads(rt, false, false);
  EXPECT_EQ(take(), (Queued{{Layout, "list/card", {210, 380, 50, 20}},
                            {LayoutTx, "list/card", {10, 80, 50, 20}}}));
}

TEST_F(Delivery, QuietDeliveryQueuesNothingButMeasuresFromTheCurrentRectangles) {
  EXPECT_FALSE(frame::deliver_layout_reads(rt, true, false));
  EXPECT_EQ(take(), Queued{});
  // What was noted quietly counts as reported.
  EXPECT_FALSE(frame::deliver_layout_reads(rt, false, false));
  place(card, {10, 100.6f, 50, 20});
  frame::deliver_layout_reads(rt, true, false);
  place(card, {10, 101, 50, 20});
  EXPECT_FALSE(frame::deliver_layout_reads(rt, false, false));
  // An element that loses its handler is forgotten and heard afresh when it gains it again;
  // each change leaves a new table, as a commit does.
  const Rc<Handlers> h = rt.nodes[card].handlers;
  rt.nodes[card].handlers = {};
  ++rt.generation;
  frame::deliver_layout_reads(rt, false, false);
  rt.nodes[card].handlers = h;
  ++rt.generation;
  EXPECT_TRUE(frame::deliver_layout_reads(rt, false, false));
}

// A view whose card reports each rectangle its two handlers receive.
struct Log {
  std::shared_ptr<std::vector<std::pair<std::string, quon::motion::Rect>>> heard =
      std::make_shared<std::vector<std::pair<std::string, quon::motion::Rect>>>();
};

El log_view(const Log& log, Cx&) {
  El card = el::row().key("card").w(50).h(20);
  Handlers& h = card.handlers_mut();
  auto heard = log.heard;
  h.on_layout_tx = el::handler_set::LayoutTx([heard](States, quon::motion::Rect r, Tx&) {
    heard->push_back({"layout", r});
  });
  h.on_drawn_layout_tx = el::handler_set::LayoutTx([heard](States, quon::motion::Rect r, Tx&) {
    heard->push_back({"drawn", r});
  });
  return el::col().key("root").w(400).h(300).child(el::row().w(400).h(40)).child(std::move(card));
}

TEST(LayoutReadDelivery, HandlersReceiveTheDeliveredRectanglesInTheNextFrame) {
  Log log;
  Runtime<Log> rt(testing::shared_text(), log, log_view, true, 400, 300, 1);
  host::own(rt).screen_origin = {100, 50};
  frame::run(rt, 0, 0);
  frame::run(rt, 0, 1.0 / 60);
  frame::run(rt, 0, 1.0 / 60);
  ASSERT_EQ(log.heard->size(), 2u);
  EXPECT_EQ((*log.heard)[0].first, "layout");
  EXPECT_EQ((*log.heard)[0].second, (quon::motion::Rect{0, 40, 50, 20}));
  EXPECT_EQ((*log.heard)[1].first, "drawn");
  EXPECT_EQ((*log.heard)[1].second, (quon::motion::Rect{100, 90, 50, 20}));
}

}  // namespace
}  // namespace layout_read_test
}  // namespace quon::runtime

namespace quon::runtime {
namespace layout_read_forms_test {
namespace {

const frame::ReadBox kBox{10, 20, 100, 40};

// Recording keeps one read per key and form: tolerant reads are one, shared comparators by
// their object, boxed ones by their type's identity.
TEST(LayoutReadForms, NotingKeepsOneReadPerKeyAndForm) {
  const auto same = [](const frame::ReadBox&, const frame::ReadBox&) { return true; };
  const auto one = std::make_shared<const frame::Reader>(frame::Reader{same});
  const auto two = std::make_shared<const frame::Reader>(frame::Reader{same});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, frame::LayoutRead>> noted;
    size_t kept;
  };
  const Case cases[] = {
      {"tolerant twice",
       {{"a", frame::LayoutRead::tolerant()}, {"a", frame::LayoutRead::tolerant()}},
       1},
      {"two keys", {{"a", frame::LayoutRead::tolerant()}, {"b", frame::LayoutRead::tolerant()}}, 2},
      {"one shared comparator",
       {{"a", frame::LayoutRead::shared(one)}, {"a", frame::LayoutRead::shared(one)}},
       1},
      {"two shared comparators",
       {{"a", frame::LayoutRead::shared(one)}, {"a", frame::LayoutRead::shared(two)}},
       2},
      {"boxed of one type",
       {{"a", frame::LayoutRead::boxed(same, {1, 2})},
        {"a", frame::LayoutRead::boxed(same, {1, 2})}},
       1},
      {"boxed of two types",
       {{"a", frame::LayoutRead::boxed(same, {1, 2})},
        {"a", frame::LayoutRead::boxed(same, {1, 3})}},
       2},
      {"tolerant and custom",
       {{"a", frame::LayoutRead::tolerant()}, {"a", frame::LayoutRead::shared(one)}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<frame::ReadRecord> reads;
    for (const auto& [key, read] : c.noted)
      frame::note_read_at(reads, key, read, std::source_location::current());
    EXPECT_EQ(reads.size(), c.kept);
  }
}

TEST(LayoutReadForms, StalenessByForm) {
  const frame::LayoutRead same_height = frame::LayoutRead::boxed(
      [](const frame::ReadBox& a, const frame::ReadBox& b) { return a[3] == b[3]; }, {7, 7});
  const frame::ReadBox moved_x{10.6f, 20, 100, 40}, nudged{10.4f, 20.4f, 100.4f, 39.6f},
      taller{10, 20, 100, 41};
  struct Case {
    const char* name;
    frame::LayoutRead read;
    std::optional<frame::ReadBox> seen, now;
    bool stale;
  };
  const Case cases[] = {
      {"tolerant, both absent", frame::LayoutRead::tolerant(), std::nullopt, std::nullopt, false},
      {"tolerant, appeared", frame::LayoutRead::tolerant(), std::nullopt, kBox, true},
      {"tolerant, gone", frame::LayoutRead::tolerant(), kBox, std::nullopt, true},
      {"tolerant, within half a point", frame::LayoutRead::tolerant(), kBox, nudged, false},
      {"tolerant, past half a point", frame::LayoutRead::tolerant(), kBox, moved_x, true},
      {"custom, both absent", same_height, std::nullopt, std::nullopt, false},
      {"custom, appeared", same_height, std::nullopt, kBox, true},
      {"custom, moved but the same height", same_height, kBox, moved_x, false},
      {"custom, taller", same_height, kBox, taller, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read.moved(c.seen, c.now), c.stale);
  }
}

}  // namespace
}  // namespace layout_read_forms_test
}  // namespace quon::runtime
