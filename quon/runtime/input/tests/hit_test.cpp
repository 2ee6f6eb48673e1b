// Hit testing, pointer targets, clip tests and local points against an oracle written from the
// rules over random trees; key lookups, the focused input, and hits through a real frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/input_spec.h"
#include "quon/element/text_builders.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hit.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/tables.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::runtime::input {
namespace {

using testing::TableTest;

// What an element carries, with whether it takes pointer input by the eight tests.
enum class Kind {
  Plain,
  Press,
  DoublePress,
  Hover,
  Drag,
  Input,
  Textbox,
  HitButton,
  ButtonWithoutHitRegion,
  HitRegionGroup,
  Titlebar,
  Focusable,
  UnfocusablePart,
  Dismiss,
  SelectableText,
  SecureText,
  SecondaryPressOnly,
  HoverChangeOnly,
  Count
};

bool takes(Kind k) {
  switch (k) {
    case Kind::Press:
    case Kind::DoublePress:
    case Kind::Hover:
    case Kind::Drag:
    case Kind::Input:
    case Kind::Textbox:
    case Kind::HitButton:
    case Kind::Titlebar:
    case Kind::Focusable:
    case Kind::Dismiss:
    case Kind::SelectableText:
      return true;
    default:
      return false;
  }
}

// Whether a climb from plain selectable text stops at this ancestor and hands it the press.
bool interactive(Kind k) {
  return k == Kind::Press || k == Kind::DoublePress || k == Kind::Hover || k == Kind::Drag ||
         k == Kind::Focusable;
}

void give(Node& n, Kind k) {
  auto& h = n.handlers;
  const auto action = el::handler_set::Action([](States, Tx&) {});
  switch (k) {
    case Kind::Press:
      h.make_mut().on_press = action;
      break;
    case Kind::DoublePress:
      h.make_mut().on_double_press = action;
      break;
    case Kind::Hover:
      h.make_mut().on_hover = action;
      break;
    case Kind::Drag:
      h.make_mut().on_drag = el::handler_set::DragMove([](States, Drag&, Tx&) {});
      break;
    case Kind::Input:
      n.input.emplace();
      break;
    case Kind::Textbox:
      n.role = "textbox";
      break;
    case Kind::HitButton:
      n.role = "button";
      n.hit_target = 1;
      break;
    case Kind::ButtonWithoutHitRegion:
      n.role = "button";
      break;
    case Kind::HitRegionGroup:
      n.hit_target = 1;
      break;
    case Kind::Titlebar:
      n.titlebar_drag = 1;
      break;
    case Kind::Focusable:
      n.focus_spec.make_mut().focusable = true;
      break;
    case Kind::UnfocusablePart:
      n.focus_spec.make_mut().tab_index = 1;
      break;
    case Kind::Dismiss:
      h.make_mut().dismiss = action;
      n.dismiss = true;
      break;
    case Kind::SelectableText:
    case Kind::SecureText:
      n.text.make_mut().content = "text";
      n.text.make_mut().input_secure = k == Kind::SecureText;
      n.selectable = 1;
      break;
    case Kind::SecondaryPressOnly:
      h.make_mut().on_secondary_press =
          el::handler_set::PointerAction([](States, const PointerEvent&, Tx&) {});
      break;
    case Kind::HoverChangeOnly:
      h.make_mut().on_hover_change = el::handler_set::FlagAction([](States, bool, Tx&) {});
      break;
    default:
      break;
  }
}

bool in(const Box& r, double x, double y) {
  return x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1;
}

Box cut(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A turn as geometry: window point = k R(angle) (u, v) + origin, all in points. The oracle
// undoes it in double precision with the inverse of a scaled rotation, (1/k) R(-angle).
struct TurnShape {
  double angle, k, ox, oy;
  Box bbox;  // points
  std::array<double, 2> undo(double x, double y) const {
    const double c = std::cos(angle), s = std::sin(angle), dx = x - ox, dy = y - oy;
    return {(c * dx + s * dy) / k, (-s * dx + c * dy) / k};
  }
};

// One random scene: the node table, the last paint's records filled as the paint leaves them,
// and the oracle's own description of each node.
class RandomScene : public TableTest {
 protected:
  struct Truth {
    Kind kind = Kind::Plain;
    int turn = -1;
    Box rect;        // points, in the turn's space when turned
    Box child_clip;  // points, in the turn's space when turned
    bool leaving = false;
  };

  void build(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    rt.nodes.clear();
    truth.clear();
    shapes.clear();
    auto& ps = paint::own(rt);
    ps.hits.clear();
    ps.turns.clear();
    ps.turned_rects.clear();
    ps.modal_node.reset();
    ps.input_mask.clear();
    commit::own(rt).id_index.clear();
    // Each tree's nodes take fresh ids; the earlier trees' stay in the scene unused.
    id_base += 1000;
    const float s = rt.scale;
    const int count = 20 + int(u(rng) * 60);
    const int turns = int(u(rng) * 3);
    for (int t = 0; t < turns; ++t) {
      TurnShape shape{
          (u(rng) * 2 - 1) * std::numbers::pi, 0.5 + 1.5 * u(rng), u(rng) * 800, u(rng) * 600, {}};
      const double x = u(rng) * 500, y = u(rng) * 400;
      shape.bbox = u(rng) < 0.3 ? Box{-1e6f, -1e6f, 1e6f, 1e6f}
                                : Box{float(x), float(y), float(x + 100 + u(rng) * 400),
                                      float(y + 100 + u(rng) * 300)};
      shapes.push_back(shape);
      turn::Turn rec;
      rec.clip = {shape.bbox.x0 * s, shape.bbox.y0 * s, shape.bbox.x1 * s, shape.bbox.y1 * s};
      const double c = std::cos(shape.angle), sn = std::sin(shape.angle);
      rec.m = {float(c / shape.k), float(-sn / shape.k), float(sn / shape.k), float(c / shape.k)};
      rec.t = {float(shape.ox * s), float(shape.oy * s)};
      ps.turns.push_back(rec);
    }
    ps.placements.assign(count, paint::Placement{kUnboundedBox, 1, 0});
    ps.presented_rects.assign(count, {});
    ps.presented_scales.assign(count, 1);
    if (turns) ps.turned_rects.assign(count, {Box{0, 0, 0, 0}, kUnboundedBox});
    for (int i = 0; i < count; ++i) {
      std::optional<uint32_t> parent;
      if (i > 0) parent = uint32_t(u(rng) * i);
      const uint32_t n = add("k" + std::to_string(i), parent);
      rt.nodes[n].id += id_base;
      mount(n);
      Truth t;
      t.kind = Kind(int(u(rng) * int(Kind::Count)));
      give(rt.nodes[n], t.kind);
      if (u(rng) < 0.08) rt.nodes[n].disabled = 1;
      const int parent_turn = parent ? truth[*parent].turn : -1;
      t.turn = parent_turn >= 0 || turns == 0 ? parent_turn
               : u(rng) < 0.25                ? int(u(rng) * turns)
                                              : -1;
      const double x = u(rng) * 700 - 50, y = u(rng) * 500 - 50;
      t.rect = {float(x), float(y), float(x + 10 + u(rng) * 250), float(y + 10 + u(rng) * 250)};
      const double cx = u(rng) * 700, cy = u(rng) * 500;
      t.child_clip = u(rng) < 0.5 ? kUnboundedBox
                                  : Box{float(cx), float(cy), float(cx + 50 + u(rng) * 400),
                                        float(cy + 50 + u(rng) * 400)};
      const Box clip_px{t.child_clip.x0 * s, t.child_clip.y0 * s, t.child_clip.x1 * s,
                        t.child_clip.y1 * s};
      ps.placements[n] = {clip_px, 1, uint32_t(t.turn + 1)};
      rt.nodes[n].abs = t.rect;
      if (t.turn >= 0) {
        ps.turned_rects[n] = {t.rect, clip_px};
      } else {
        ps.presented_rects[n] = {t.rect.x0, t.rect.y0, t.rect.x1 - t.rect.x0,
                                 t.rect.y1 - t.rect.y0};
      }
      commit::own(rt).id_index[rt.nodes[n].id] = n;
      truth.push_back(t);
    }
    for (int i = 0; i < count; ++i)
      if (u(rng) < 0.05) {
        leave(uint32_t(i));
        for (int j = i; j < count; ++j)
          if (j == i || (rt.nodes[j].parent && truth[*rt.nodes[j].parent].leaving))
            truth[j].leaving = true;
      }
    modal.reset();
    if (u(rng) < 0.3) {
      modal = uint32_t(u(rng) * count);
      ps.modal_node = modal;
      ps.input_mask.assign(count, false);
      for (int j = 0; j < count; ++j)
        ps.input_mask[j] =
            j == int(*modal) || (rt.nodes[j].parent && ps.input_mask[*rt.nodes[j].parent]);
    }
    // Paint order is table order; a few entries name ids the table no longer holds, and some
    // carry a stale node index that only the id can correct.
    for (int i = 0; i < count; ++i) {
      if (u(rng) < 0.2) continue;
      paint::Hit h{uint32_t(i), rt.nodes[i].id, truth[i].rect};
      if (u(rng) < 0.3) h.node = uint32_t(u(rng) * count);
      ps.hits.push_back(h);
      if (u(rng) < 0.05) ps.hits.push_back({uint32_t(i), 1'000'000 + uint64_t(i), truth[i].rect});
    }
  }

  bool available_truth(uint32_t n) const {
    if (truth[n].leaving || rt.nodes[n].disabled) return false;
    return !modal || rt.paint_state.input_mask[n];
  }

  // The point in node n's own space: turned through the oracle's inverse, else unchanged.
  std::array<double, 2> own_space(uint32_t n, double x, double y) const {
    if (truth[n].turn < 0) return {x, y};
    return shapes[truth[n].turn].undo(x, y);
  }

  bool contains(uint32_t n, const Box& r, double x, double y) const {
    if (truth[n].turn >= 0 && !in(shapes[truth[n].turn].bbox, x, y)) return false;
    const auto [u, v] = own_space(n, x, y);
    return in(r, u, v);
  }

  std::optional<uint32_t> topmost(double x, double y) const {
    const auto& hits = rt.paint_state.hits;
    for (size_t i = hits.size(); i-- > 0;) {
      if (hits[i].id <= id_base || hits[i].id > id_base + rt.nodes.size()) continue;
      const uint32_t n = uint32_t(hits[i].id - id_base - 1);
      if (contains(n, hits[i].rect, x, y) && available_truth(n) && takes(truth[n].kind)) return n;
    }
    return std::nullopt;
  }

  std::optional<uint32_t> target(double x, double y) const {
    const std::optional<uint32_t> h = topmost(x, y);
    if (!h || truth[*h].kind != Kind::SelectableText) return h;
    for (auto a = rt.nodes[*h].parent; a; a = rt.nodes[*a].parent) {
      if (!available_truth(*a) || truth[*a].kind == Kind::Dismiss) return h;
      if (interactive(truth[*a].kind)) return a;
    }
    return h;
  }

  bool clip_truth(uint32_t n, double x, double y) const {
    const auto p = rt.nodes[n].parent;
    const bool same_space = p && truth[*p].turn == truth[n].turn;
    const Box clip = same_space || (p && truth[n].turn < 0) ? truth[*p].child_clip : kUnboundedBox;
    return contains(n, cut(truth[n].rect, clip), x, y);
  }

  // Whether the point lies within 0.01 pt of an edge the answer could depend on, in window
  // space or in any turn's space: the code tests in single precision, the oracle in double, and
  // at these magnitudes single precision errs by well under 0.001 pt.
  bool near_edge(double x, double y) const {
    auto close = [](const Box& r, double u, double v) {
      for (double d : {u - r.x0, u - r.x1, v - r.y0, v - r.y1})
        if (std::fabs(d) < 0.01) return true;
      return false;
    };
    for (const TurnShape& t : shapes)
      if (close(t.bbox, x, y)) return true;
    for (uint32_t n = 0; n < truth.size(); ++n) {
      const auto [u, v] = own_space(n, x, y);
      if (close(truth[n].rect, u, v) || close(truth[n].child_clip, u, v)) return true;
    }
    return false;
  }

  std::vector<Truth> truth;
  std::vector<TurnShape> shapes;
  std::optional<uint32_t> modal;
  uint64_t id_base = 0;
};

TEST_F(RandomScene, HitsTargetsAndClipsMatchTheOracleOverRandomTrees) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  int probes = 0, hits = 0, turned = 0;
  for (int tree = 0; tree < 60; ++tree) {
    build(rng);
    for (int probe = 0; probe < 300; ++probe) {
      const float x = float(u(rng) * 900 - 50), y = float(u(rng) * 700 - 50);
      if (near_edge(x, y)) continue;
      ++probes;
      const auto want = topmost(x, y);
      hits += want.has_value();
      turned += want && truth[*want].turn >= 0;
      ASSERT_EQ(topmost_hit(rt, x, y), want) << "tree " << tree << " at " << x << ", " << y;
      ASSERT_EQ(pointer_target_at(rt, x, y), target(x, y))
          << "tree " << tree << " at " << x << ", " << y;
      const uint32_t n = uint32_t(u(rng) * rt.nodes.size());
      ASSERT_EQ(inside_clip(rt, n, x, y), clip_truth(n, x, y))
          << "tree " << tree << " node " << n << " at " << x << ", " << y;
    }
    const float nan = std::nanf("");
    EXPECT_EQ(topmost_hit(rt, nan, 10), std::nullopt);
    EXPECT_FALSE(inside_clip(rt, 0, 10, nan));
  }
  // The scenes are worth something only when they hit, and hit through turns.
  EXPECT_GT(hits, probes / 10);
  EXPECT_GT(turned, probes / 100);
}

class HitTables : public TableTest {
 protected:
  uint32_t node(std::optional<uint32_t> parent, Box r, Kind k = Kind::Plain) {
    const uint32_t i = add("n" + std::to_string(rt.nodes.size()), parent);
    mount(i);
    rt.nodes[i].abs = r;
    give(rt.nodes[i], k);
    auto& ps = paint::own(rt);
    ps.placements.resize(i + 1, paint::Placement{kUnboundedBox, 1, 0});
    ps.presented_rects.resize(i + 1);
    ps.presented_rects[i] = {r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    ps.presented_scales.resize(i + 1, 1);
    ps.hits.push_back({i, rt.nodes[i].id, r});
    return i;
  }
};

TEST_F(HitTables, EdgesAreHalfOpenAndLaterEntriesWin) {
  EXPECT_EQ(topmost_hit(rt, 10, 10), std::nullopt);  // an empty hit list
  const uint32_t a = node(std::nullopt, {10, 10, 110, 60}, Kind::Press);
  const uint32_t b = node(std::nullopt, {60, 10, 160, 60}, Kind::Press);
  node(std::nullopt, {0, 0, 200, 200});  // a plain container painted over both
  struct Case {
    const char* name;
    float x, y;
    std::optional<uint32_t> want;
  } cases[] = {
      {"left edge", 10, 30, a},    {"top edge", 20, 10, a}, {"right edge of b", 160, 30, {}},
      {"bottom edge", 20, 60, {}}, {"overlap", 80, 30, b},  {"only under a", 59.99f, 59.99f, a},
  };
  for (const Case& c : cases)
    EXPECT_EQ(topmost_hit(rt, c.x, c.y), c.want) << c.name;
}

TEST_F(HitTables, SelectableTextHandsThePressToTheCardUnlessAModalOrLinkStands) {
  const uint32_t card = node(std::nullopt, {0, 0, 300, 200}, Kind::Press);
  const uint32_t box = node(card, {10, 10, 290, 190});
  const uint32_t para = node(box, {20, 20, 280, 60}, Kind::SelectableText);
  EXPECT_EQ(topmost_hit(rt, 30, 30), para);
  EXPECT_EQ(pointer_target_at(rt, 30, 30), card);
  give(rt.nodes[box], Kind::Dismiss);
  EXPECT_EQ(pointer_target_at(rt, 30, 30), para);
  rt.nodes[box].handlers = {};
  rt.nodes[box].dismiss = false;
  rt.nodes[box].disabled = 1;
  EXPECT_EQ(pointer_target_at(rt, 30, 30), para);
  rt.nodes[box].disabled = 0;
  EXPECT_EQ(pointer_target_at(rt, 30, 30), card);
  give(rt.nodes[para], Kind::Hover);  // text with its own pointer handler keeps the press
  EXPECT_EQ(pointer_target_at(rt, 30, 30), para);
}

TEST_F(HitTables, LocalPointsDivideByTheZoomFromThePlacedOrigin) {
  const uint32_t n = node(std::nullopt, {100, 50, 200, 150});
  struct Case {
    float zoom;
    std::array<float, 2> want;
  } cases[] = {
      {1, {20, 10}},
      {2, {10, 5}},
      {0, {200000, 100000}},  // zoom below 0.0001 counts as 0.0001
      {std::nanf(""), {200000, 100000}},
  };
  for (const Case& c : cases) {
    paint::own(rt).presented_scales[n] = c.zoom;
    EXPECT_EQ(local_point(rt, n, 120, 60), c.want) << c.zoom;
  }
  // Without a placed rectangle the layout rectangle is the origin and no zoom applies.
  paint::own(rt).presented_rects.clear();
  EXPECT_EQ(local_point(rt, n, 120, 60), (std::array<float, 2>{20, 10}));
}

TEST_F(HitTables, TurnedLocalPointsAreInTheTurnsSpace) {
  const uint32_t n = node(std::nullopt, {0, 0, 100, 40});
  auto& ps = paint::own(rt);
  // A quarter turn about (200, 100) points at scale 2: window (200 - v, 100 + u) is (u, v).
  turn::Turn t;
  t.m = {0, -1, 1, 0};
  t.t = {400, 200};
  ps.turns.push_back(t);
  ps.placements[n].turn_slot = 1;
  ps.turned_rects.assign(1, {Box{10, 0, 110, 40}, kUnboundedBox});
  ps.presented_scales[n] = 2;
  EXPECT_EQ(local_point(rt, n, 190, 130), (std::array<float, 2>{10, 5}));  // u = 30, v = 10
}

TEST_F(HitTables, NodeByKeySkipsLeavingNodesAndNodesCutOffFromTheScene) {
  const uint32_t root = node(std::nullopt, {0, 0, 10, 10});
  const uint32_t old_row = node(root, {0, 0, 10, 10});
  const uint32_t new_row = node(root, {0, 0, 10, 10});
  rt.nodes[old_row].key_path = rt.nodes[new_row].key_path = "root/row";
  EXPECT_EQ(input::focus::node_by_key(rt, "root/row"), old_row);
  leave(old_row);
  EXPECT_EQ(input::focus::node_by_key(rt, "root/row"), new_row);
  EXPECT_EQ(live_node_for_input(rt, "root/row"), new_row);
  // A child whose parent the scene no longer holds is cut off.
  const uint32_t orphan_parent = add("gone");
  const uint32_t orphan = add("gone/child", orphan_parent);
  mount(orphan);
  EXPECT_EQ(input::focus::node_by_key(rt, "gone/child"), std::nullopt);
  EXPECT_EQ(input::focus::node_by_key(rt, "missing"), std::nullopt);
}

TEST_F(HitTables, FocusedInputComesFromTheLiveNodeOrTheKeptInput) {
  const uint32_t field = node(std::nullopt, {0, 0, 10, 10}, Kind::Input);
  EXPECT_EQ(focused_input(rt), nullptr);
  EXPECT_FALSE(wants_text_input(rt));
  input::own(rt).window_composition = true;
  EXPECT_TRUE(wants_text_input(rt));  // no focused input: the window's composition flag
  input::own(rt).focus = rt.nodes[field].key_path;
  ASSERT_EQ(focused_input(rt), &rt.nodes[field].input->edit);
  EXPECT_FALSE(wants_text_input(rt));
  rt.nodes[field].input->edit.preedit = edit::Preedit{"ka", {}};
  EXPECT_TRUE(wants_text_input(rt));
  input::own(rt).focus = "unmounted";
  EXPECT_EQ(focused_input(rt), nullptr);
  input::own(rt).kept_inputs.emplace("unmounted", edit::TextEdit("kept"));
  ASSERT_NE(focused_input(rt), nullptr);
  EXPECT_EQ(focused_input(rt)->text, "kept");
}

// Through the real frame entry: the runtime builds, lays out and paints a view, and the
// queries answer at points taken from what it placed.
struct Board {};

El board_view(const Board&, Cx&) {
  El card = el::col()
                .key("card")
                .w(200)
                .h(100)
                .on_press([](Board&, Tx&) {})
                .child(el::text("Some words to select").key("para").selectable_text());
  El off = el::row().key("off").w(80).h(30).on_press([](Board&, Tx&) {}).disable(true);
  El go = el::row().key("go").w(80).h(30).on_press([](Board&, Tx&) {});
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(std::move(card))
      .child(std::move(off))
      .child(std::move(go));
}

TEST(HitThroughAFrame, PaintedElementsAnswerWherePainted) {
  Runtime<Board> rt(testing::shared_text(), Board{}, board_view, true, 400, 300, 2);
  frame::run(rt, 0, 0);
  const auto centre = [&](std::string_view key) {
    const std::optional<uint32_t> n = input::focus::node_by_key(rt, key);
    EXPECT_TRUE(n) << key;
    const auto& [x, y, w, h] = rt.paint_state.presented_rects[*n];
    return std::array<float, 2>{x + w / 2, y + h / 2};
  };
  const auto key_at = [&](std::array<float, 2> p, auto query) -> std::string {
    const std::optional<uint32_t> n = query(rt, p[0], p[1]);
    return n ? rt.nodes[*n].key_path : "none";
  };
  const auto hit = [](const Core& c, float x, float y) { return topmost_hit(c, x, y); };
  const auto target = [](const Core& c, float x, float y) { return pointer_target_at(c, x, y); };
  EXPECT_EQ(key_at(centre("root/card/para"), hit), "root/card/para");
  EXPECT_EQ(key_at(centre("root/card/para"), target), "root/card");
  EXPECT_EQ(key_at(centre("root/off"), hit), "none");  // disabled, and nothing under it
  EXPECT_EQ(key_at(centre("root/go"), target), "root/go");
  const std::array<float, 2> go = centre("root/go");
  const std::optional<uint32_t> go_node = input::focus::node_by_key(rt, "root/go");
  EXPECT_TRUE(inside_clip(rt, *go_node, go[0], go[1]));
  const auto& placed = rt.paint_state.presented_rects[*go_node];
  EXPECT_EQ(local_point(rt, *go_node, go[0], go[1]),
            (std::array<float, 2>{placed[2] / 2, placed[3] / 2}));
}

// A pop-up inside an early sibling, and a later sibling covering the whole window: marked
// overlay, the pop-up paints and takes the pointer above the cover from the first frame.
struct Covered {
  uint8_t overlay = 0;
};

El covered_view(const Covered& s, Cx&) {
  El pop = el::row().key("pop").absolute(20, 40).w(100).h(60).on_press([](Covered&, Tx&) {});
  pop.overlay = s.overlay;
  return el::col()
      .key("root")
      .w(400)
      .h(300)
      .child(el::col().key("panel").w(200).h(50).child(std::move(pop)))
      .child(
          el::row().key("cover").absolute(0, 0).w_full().h_full().on_press([](Covered&, Tx&) {}));
}

TEST(HitThroughAFrame, AnOverlayTakesThePointerAboveALaterSibling) {
  for (const auto& [overlay, expected] :
       {std::pair<uint8_t, std::string>{1, "root/panel/pop"}, {0, "root/cover"}}) {
    SCOPED_TRACE(int(overlay));
    Runtime<Covered> rt(testing::shared_text(), Covered{overlay}, covered_view, true, 400, 300, 2);
    frame::run(rt, 0, 0);
    const std::optional<uint32_t> target = pointer_target_at(rt, 70, 70);
    ASSERT_TRUE(target);
    EXPECT_EQ(rt.nodes[*target].key_path, expected);
    // Outside the pop-up the cover answers either way.
    EXPECT_EQ(rt.nodes[*pointer_target_at(rt, 300, 200)].key_path, "root/cover");
  }
}

}  // namespace
}  // namespace quon::runtime::input
