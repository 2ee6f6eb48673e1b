// Commits that follow a run of edits against a fresh runtime that commits only the last state:
// the node table and its layout must agree record for record, whatever the earlier commits
// kept, took over or reused. Some rows are memoised, as a history list builds them, so that
// unchanged ones come back as memo hits and are restored from the retained table, and the
// layout steps over those that stay where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quon/element/memo.h"
#include "quon/element/text_builders.h"
#include "quon/element/text_spec.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/print.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/testing/fixture.h"
#include "quon/runtime/testing/memo_rows.h"

namespace quon::runtime {
namespace edit_sequences_test {
namespace {

struct Row {
  int key = 0;
  std::string title;
  std::string time;
  int shade = 0;
  bool badge = true;
  bool wide = false;
  bool memoised = false;
  float lift = 0;  // a negative top margin (points)
  friend bool operator==(const Row&, const Row&) = default;
};

// A memo build of a row: the row element with its children in the shared part, and the row it
// was built from, so that a changed row is built again under a new memo id.
struct RowMemo {
  Row row;
  Rc<quon::memo::Built> built;
};
struct Memos {
  std::map<int, RowMemo> rows;
  uint64_t next_id = 1;
};

struct Window {
  std::vector<Row> rows;
  std::string heading = "History";
  bool sidebar = true;
  bool popup = false;  // a pop-up anchored below the header, which the layout places apart
  int next_key = 0;
  bool memo_view = true;  // memoised rows are built through their memo
  // A last list entry of no height, below the window, whose memoised row a negative margin
  // pulls up: the entry is seen only through its row.
  std::optional<Row> hanging;
  int hanging_shade = 0;
  std::shared_ptr<Memos> memos = std::make_shared<Memos>();
};

El row_view(const Row& r) {
  El row = el::row()
               .key("r" + std::to_string(r.key))
               .h(r.wide ? 60 : 44)
               .padding(6)
               .gap(8)
               .bg(Color{0.1f + 0.05f * float(r.shade), 0.1f, 0.11f, 1})
               .child(el::row().size(24, 24).rounded(6).bg(Color{0.3f, 0.5f, 0.9f, 1}))
               .child(el::col().grow(1).child(el::text(r.title)).child(el::text("Dictated")))
               .child(el::text(r.time));
  if (r.badge) row = std::move(row).child(el::row().size(8, 8).rounded(4));
  if (r.lift != 0) row = std::move(row).mt(-r.lift);
  return row;
}

El memo_row(const Row& r, Memos& memos) {
  RowMemo& m = memos.rows[r.key];
  if (!m.built || !(m.row == r)) m = {r, testing::memoise(row_view(r), memos.next_id++)};
  return testing::memo_hit(m.built);
}

El window_view(const Window& w, Cx&) {
  El list = el::col().key("list").grow(1);
  for (const Row& r : w.rows)
    list = std::move(list).child(w.memo_view && r.memoised ? memo_row(r, *w.memos) : row_view(r));
  if (w.hanging) {
    El row = w.memo_view ? memo_row(*w.hanging, *w.memos) : row_view(*w.hanging);
    list = std::move(list).child(el::col()
                                     .key("hang")
                                     .h(0)
                                     .bg(Color{0.2f + 0.1f * float(w.hanging_shade), 0.3f, 0.4f, 1})
                                     .child(std::move(row)));
  }
  El body = el::row().key("body").grow(1);
  if (w.sidebar) {
    El side = el::col().key("sidebar").w(120).gap(4);
    for (int i = 0; i < 3; ++i)
      side = std::move(side).child(el::text("Section " + std::to_string(i)));
    body = std::move(body).child(std::move(side));
  }
  El root = el::col()
                .key("root")
                .child(el::row().key("header").h(40).child(el::text(w.heading)))
                .child(std::move(body).child(std::move(list)));
  if (w.popup)
    root = std::move(root).child(
        el::col().key("popup").w(140).anchor("header", 4, 1, 0).child(el::text(w.heading)));
  return root;
}

Row make_row(Window& w, std::mt19937& rng) {
  const int k = w.next_key++;
  return Row{.key = k,
             .title = "Note " + std::to_string(rng() % 1000),
             .time = std::to_string(rng() % 24) + ":00",
             .shade = int(rng() % 3),
             .badge = rng() % 2 == 0,
             .memoised = rng() % 4 != 0};
}

// One edit of the kinds a window sees: a text, a colour, a size, a child more or less, rows
// added, removed or swapped, a whole part of the view shown or hidden, a row built through its
// memo or plainly, an anchored pop-up shown or hidden.
void edit(Window& w, std::mt19937& rng) {
  const auto pick = [&] { return size_t(rng() % w.rows.size()); };
  switch (w.rows.empty() ? 4 : rng() % 11) {
    case 0:
      w.rows[pick()].time = "edited " + std::to_string(rng() % 100);
      break;
    case 1:
      w.rows[pick()].shade = int(rng() % 3);
      break;
    case 2:
      w.rows[pick()].wide ^= true;
      break;
    case 3:
      w.rows[pick()].badge ^= true;
      break;
    case 4:
      w.rows.insert(w.rows.begin() + ptrdiff_t(w.rows.empty() ? 0 : pick()), make_row(w, rng));
      break;
    case 5:
      w.rows.erase(w.rows.begin() + ptrdiff_t(pick()));
      break;
    case 6:
      std::swap(w.rows[pick()], w.rows[pick()]);
      break;
    case 7:
      w.sidebar ^= true;
      break;
    case 8:
      w.rows[pick()].memoised ^= true;
      break;
    case 9:
      w.popup ^= true;
      break;
    default:
      w.heading = "History " + std::to_string(rng() % 10);
      break;
  }
}

// A window tall enough for every row, and one whose lower rows lie out of sight.
constexpr float kTall = 2000, kShort = 320;

std::unique_ptr<Runtime<Window>> make_runtime(Window w, float height = kTall) {
  return std::make_unique<Runtime<Window>>(testing::shared_text(), std::move(w), window_view, true,
                                           500, height, 2);
}

// What a commit leaves of a record, with its parent and layout slot given by the key path and
// the record's place instead of ids, which depend on the runtime's history.
std::string describe(const Core& rt, uint32_t i) {
  const Node& n = rt.nodes[i];
  std::ostringstream s;
  s << n.key_path << " parent=" << (n.parent ? rt.nodes[*n.parent].key_path : "-")
    << " role=" << n.role << " fill=" << n.fill.r << "," << n.fill.g << "," << n.fill.b << ","
    << n.fill.a << " radii=" << n.radii.top_left << " text=" << (n.text ? n.text->content : "-")
    << " rect=" << n.rect.x << "," << n.rect.y << "," << n.rect.w << "," << n.rect.h
    << " abs=" << n.abs.x0 << "," << n.abs.y0 << "," << n.abs.x1 << "," << n.abs.y1
    << " placed=" << n.placed[0] << "," << n.placed[1] << "," << n.placed[2] << "," << n.placed[3]
    << " kind=" << int(n.layout_kind) << " spring=" << n.spring[0] << "," << n.spring[1]
    << " anims=" << (n.anims ? 1 : 0) << " cold=" << (n.cold ? 1 : 0)
    << " elided=" << (n.elided ? int(n.elided->first) : -1);
  // The node's id must name this record in the index the next commit starts from.
  const auto at = rt.commit_state.id_index.find(n.id);
  s << " indexed=" << (at != rt.commit_state.id_index.end() && at->second == i);
  return s.str();
}

std::vector<std::string> table(const Core& rt) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    out.push_back(describe(rt, i));
  return out;
}

// The printed paint list without the atlas places of glyphs, which follow the order the atlas
// met them in; every glyph's rectangle, colour, clip and parameters stay.
std::string printed_without_atlas(const Core& rt) {
  static const std::regex kAtlasPlace(R"( uv=\([^)]*\))");
  std::istringstream lines(paint::print(rt.paint_state.paint));
  std::string out;
  for (std::string line; std::getline(lines, line);)
    out += (line.starts_with("glyph ") ? std::regex_replace(line, kAtlasPlace, "") : line) + "\n";
  return out;
}

// The list a build from scratch of the runtime's present state makes, printed; the runtime's
// own list is put back afterwards.
std::string built_anew(Core& rt) {
  const std::vector<paint::Instance> shown = rt.paint_state.paint;
  paint::build(rt);
  std::string out = paint::print(rt.paint_state.paint);
  paint::own(rt).paint = shown;
  return out;
}

// The fresh runtime builds every row plainly: a memo hit must leave what a walk would, and the
// paint list drawn from the edited table must be the one a fresh build draws, record for record.
// In the short window the marks of what the last frame did not show step over clean spans.
TEST(EditSequences, EveryEditedTableAndPaintListEqualAFreshCommitOfTheSameState) {
  for (const auto& [seed, height] : {std::pair{1u, kTall},
                                     {7u, kTall},
                                     {42u, kTall},
                                     {1234u, kTall},
                                     {5u, kShort},
                                     {77u, kShort}}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " height " << height);
    std::mt19937 rng(seed);
    Window start;
    for (int i = 0; i < 12; ++i)
      start.rows.push_back(make_row(start, rng));
    auto rt = make_runtime(start, height);
    frame::run(*rt, 0, 0);
    size_t unseen_skipped = 0;  // clean-span records the unseen marks stepped over
    size_t restored = 0;        // records memo hits brought back from the retained table
    // Of those, the ones that stayed where they lay in the table the commit wrote over, and the
    // ones an edit before them moved.
    size_t stayed = 0, shifted = 0;
    // Restored records the layout's placing walk stepped over, and text layouts it kept (also
    // while the pop-up is anchored, when the layout places every node).
    size_t kept_places = 0, kept_texts = 0, kept_texts_anchored = 0;
    size_t held_slots = 0;  // clean-span records whose scene slot apply did not look up
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE(step);
      const int edits = 1 + int(rng() % 3);
      rt->poll = [&](Window& w, Tx&, double) {
        for (int e = 0; e < edits; ++e)
          edit(w, rng);
        return true;
      };
      frame::run(*rt, 0, 1.0 / 60);
      rt->poll = nullptr;
      for (const auto& span : rt->commit_state.flatten_state.reused) {
        restored += span.len;
        if (span.old_start != span.new_start) shifted += span.len;
      }
      stayed += rt->commit_state.flatten_state.stayed;
      kept_places += rt->layout.kept_places;
      kept_texts += rt->layout.kept_texts;
      if (rt->state.popup) kept_texts_anchored += rt->layout.kept_texts;
      // Right after a commit the index holds the table's ids and nothing else, and every new
      // record names the scene slot its node is in, also where apply kept the slot unasked.
      // Only a row that nobody saw go (in the short window) leaves the scene and the table in
      // the commit's own frame; the next commit drops its entry.
      size_t stale = 0;
      for (const auto& [id, at] : rt->commit_state.id_index) {
        if (at < rt->nodes.size() && rt->nodes[at].id == id) continue;
        EXPECT_FALSE(rt->scene.contains(id));
        ++stale;
      }
      if (height == kTall) {
        EXPECT_EQ(stale, 0u);
      }
      EXPECT_EQ(rt->commit_state.id_index.size() - stale, rt->nodes.size());
      for (uint32_t i = 0; i < rt->commit_state.live_nodes; ++i) {
        const Node& n = rt->nodes[i];
        ASSERT_EQ(n.scene_slot, rt->scene.slot(n.id).value_or(quon::motion::kNone)) << n.key_path;
      }
      held_slots += rt->apply_state.apply_counts.kept_scene_slots;
      unseen_skipped += rt->apply_state.apply_counts.unseen_skipped;
      // Leaving rows finish their exits before the tables are compared.
      for (int settle = 0; settle < 3; ++settle)
        frame::run(*rt, 0, 1.0);
      Window plain = rt->state;
      plain.memo_view = false;
      auto fresh = make_runtime(std::move(plain), height);
      frame::run(*fresh, 0, 0);
      ASSERT_EQ(table(*rt), table(*fresh));
      ASSERT_EQ(paint::print(rt->paint_state.paint), built_anew(*rt));
      ASSERT_EQ(printed_without_atlas(*rt), printed_without_atlas(*fresh));
    }
    EXPECT_GT(restored, 0u);
    EXPECT_GT(stayed, 0u);
    EXPECT_GT(shifted, 0u);
    EXPECT_GT(kept_places, 0u);
    EXPECT_GT(kept_texts, 0u);
    EXPECT_GT(kept_texts_anchored, 0u);
    EXPECT_GT(held_slots, 0u);
    if (height == kShort) {
      EXPECT_GT(unseen_skipped, 0u);
    }
  }
}

// What the motion scene holds of every node after a frame, by key path: its phase, drawn edges
// and their velocities, rest frame, and the opacity, offset and fill it tracks.
std::vector<std::string> motion_outcome(const Core& rt) {
  std::vector<std::string> out;
  for (const Node& n : rt.nodes) {
    std::ostringstream s;
    s << n.key_path;
    const std::optional<uint32_t> slot = rt.scene.slot(n.id);
    if (!slot) {
      out.push_back(s.str() + " absent");
      continue;
    }
    s << " phase=" << uint32_t(rt.scene.phase(n.id)->first);
    const auto [edges, velocities] = rt.scene.exact_world(*slot);
    s << " world=" << edges[0] << "," << edges[1] << "," << edges[2] << "," << edges[3]
      << " velocity=" << velocities[0] << "," << velocities[1] << "," << velocities[2] << ","
      << velocities[3];
    if (const auto r = rt.scene.rest(n.id)) s << " rest=" << r->x << "," << r->y << "," << r->w;
    if (const auto o = rt.scene.get<float>(n.id, quon::motion::prop::OPACITY))
      s << " opacity=" << *o;
    if (const auto o = rt.scene.get<quon::motion::Pair>(n.id, quon::motion::prop::OFFSET))
      s << " offset=" << (*o)[0] << "," << (*o)[1];
    if (const auto c =
            rt.scene.get<quon::motion::value::LinearRgba>(n.id, quon::motion::prop::FILL_COLOR))
      s << " fill=" << c->r << "," << c->g << "," << c->b << "," << c->a;
    out.push_back(s.str());
  }
  return out;
}

// Whether a change animates or jumps depends on the marks of what the last frame did not show,
// which apply leaves out for clean spans where no mark read depends on them. The same edits go
// to a runtime that marks every node; after every frame, while things still move, both scenes
// and paint lists must be the same. The hanging entry is seen only through its memoised row
// (inside the 32-point margin below the window, not drawn), so a change of its own colour
// animates only while the row's span is walked.
TEST(EditSequences, ChangesBesideSteppedOverSpansMoveAsWhenEveryNodeIsMarked) {
  // The list's top, and where the hanging row's top is held: 10 points below the short window.
  constexpr float kHeader = 40, kRowTop = kShort + 10;
  // The entry stays more than the margin below the window, its row inside the margin.
  const auto hold = [](Window& w) {
    float entry = kHeader;
    for (const Row& r : w.rows)
      entry += r.wide ? 60 : 44;
    w.hanging->lift = entry - kRowTop;
  };
  for (const uint32_t seed : {3u, 11u, 99u}) {
    SCOPED_TRACE(seed);
    std::mt19937 setup(seed);
    Window start;
    for (int i = 0; i < 10; ++i)
      start.rows.push_back(make_row(start, setup));
    start.hanging = make_row(start, setup);
    start.hanging->memoised = true;
    hold(start);
    auto skipping = make_runtime(start, kShort);
    start.memos = std::make_shared<Memos>();
    auto marking = make_runtime(start, kShort);
    apply::own(*marking).unseen_skips = false;
    frame::run(*skipping, 0, 0);
    frame::run(*marking, 0, 0);
    size_t skipped = 0, hanging_animated = 0;
    std::mt19937 rng_a(seed + 1), rng_b(seed + 1);
    const auto step = [&hold](Window& w, std::mt19937& rng) {
      if (rng() % 3 == 0) {
        w.hanging_shade = (w.hanging_shade + 1) % 3;
      } else {
        edit(w, rng);
      }
      while (w.rows.size() < 8)
        w.rows.push_back(make_row(w, rng));
      hold(w);
    };
    for (int change = 0; change < 40; ++change) {
      SCOPED_TRACE(change);
      skipping->poll = [&](Window& w, Tx&, double) { return step(w, rng_a), true; };
      marking->poll = [&](Window& w, Tx&, double) { return step(w, rng_b), true; };
      for (int f = 0; f < 4; ++f) {
        frame::run(*skipping, 0, 1.0 / 60);
        frame::run(*marking, 0, 1.0 / 60);
        if (f == 0) {
          skipping->poll = marking->poll = nullptr;
          skipped += skipping->apply_state.apply_counts.unseen_skipped;
          EXPECT_EQ(marking->apply_state.apply_counts.unseen_skipped, 0u);
        }
        ASSERT_EQ(motion_outcome(*skipping), motion_outcome(*marking)) << "frame " << f;
        ASSERT_EQ(paint::print(skipping->paint_state.paint),
                  paint::print(marking->paint_state.paint));
      }
      const auto hang =
          std::find_if(skipping->nodes.begin(), skipping->nodes.end(),
                       [](const Node& n) { return n.key_path == "root/body/list/hang"; });
      if (hang != skipping->nodes.end() && skipping->scene.get<quon::motion::value::LinearRgba>(
                                               hang->id, quon::motion::prop::FILL_COLOR))
        ++hanging_animated;
    }
    EXPECT_GT(skipped, 0u);
    EXPECT_GT(hanging_animated, 0u) << "the hanging entry's colour never moved";
  }
}

}  // namespace
}  // namespace edit_sequences_test
}  // namespace quon::runtime
