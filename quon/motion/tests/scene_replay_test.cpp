// Seeded random scenes stepped on a clock: every frame's presented records, removals and events,
// and every node's record, rest and world rectangle, folded into one digest per frame and
// compared with digests recorded from an earlier build of the scene (goldens/scene_replay.txt).
// Any change to what a frame presents, down to a bit or a signed zero, shows as the first frame
// whose digest differs. With VORLANE_RECORD_SCENE_REPLAY=<file> set the test writes the digests
// there instead; the file in the tree was recorded that way before the frame pass was reworked
// for speed, and is re-recorded only for an intended change of what scenes present.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quon/motion/scene/scene.h"
#include "quon/motion/tests/goldens.h"

namespace quon::motion {
namespace {

// splitmix64: the same sequence on every platform, unlike the standard distributions.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // Quarter points in [lo, hi): exact in f32, so the scene's arithmetic decides every bit.
  float quarter(float lo, float hi) { return lo + float(below(uint32_t((hi - lo) * 4))) / 4.0f; }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

struct Digest {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  }
  void add(float f) { add(uint64_t{std::bit_cast<uint32_t>(f)}); }
  void add(const Rect& r) {
    add(r.x);
    add(r.y);
    add(r.w);
    add(r.h);
  }
  void add(const Presented& p) {
    add(p.parent ? *p.parent + 1 : 0);
    add(uint64_t(p.phase) << 32 | p.exit_generation);
    add(p.id);
    add(p.rect);
    add(p.pivot[0]);
    add(p.pivot[1]);
    for (float v : {p.radii.top_left, p.radii.top_right, p.radii.bottom_right, p.radii.bottom_left})
      add(v);
    add(p.fill.r);
    add(p.fill.g);
    add(p.fill.b);
    add(p.fill.a);
    for (size_t i = 0; i < 4; ++i) {
      add(p.mask_insets[i]);
      add(p.mask_feathers[i]);
    }
    for (float v :
         {p.opacity, p.reserved0, p.reserved1, p.scale_x, p.scale_y, p.rotation, p.blur, p.level})
      add(v);
    add(uint64_t{p.flags} << 8 | p.interactive);
  }
};

Transition random_transition(Random& rng) {
  Transition t;
  if (rng.chance(30)) return t;
  t.enter_duration = rng.quarter(0.25f, 1.0f);
  t.exit_duration = rng.quarter(0.25f, 1.0f);
  t.enter_bounce = rng.chance(30) ? 0.25f : 0.0f;
  for (TransitionPart* part : {&t.enter, &t.exit}) {
    part->opacity = rng.chance(50) ? 0.0f : 0.5f;
    part->scale = rng.chance(30) ? 0.75f : 1.0f;
    part->deep_scale = rng.chance(30);
    if (rng.chance(40)) part->offset = {rng.quarter(-20, 20), rng.quarter(-20, 20), 0.0f, 0.0f};
    if (rng.chance(20)) part->offset[2] = 0.25f;
    if (rng.chance(20)) part->blur = 2.0f;
    if (rng.chance(25)) {
      part->mask_edge = static_cast<MaskEdge>(rng.below(4));
      part->mask_feather = rng.quarter(0, 8);
    }
    part->level = rng.chance(20) ? 0.5f : 1.0f;
    part->scale_origin = {rng.chance(50) ? 0.0f : 0.5f, 0.5f};
  }
  t.quiet_exit = rng.chance(30) ? 1 : 0;
  return t;
}

LayoutAnim random_layout(Random& rng) {
  switch (rng.below(6)) {
    case 0:
      return LayoutAnim::instant();
    case 1: {
      LayoutAnim a = LayoutAnim::spring(rng.quarter(0.25f, 1.0f), 0.0f);
      a.travel = true;
      return a;
    }
    case 2:
      return LayoutAnim::spring(rng.quarter(0.25f, 1.0f), 0.25f).width_leads();
    case 3: {
      LayoutAnim a = LayoutAnim::spring(0.5f, -0.25f);
      a.edges = {{a.horizontal, LayoutAnim::spring(0.75f, 0.0f).horizontal}};
      return a;
    }
    default:
      return LayoutAnim::spring(rng.quarter(0.25f, 1.5f), rng.chance(50) ? 0.0f : 0.25f);
  }
}

Rect random_rect(Random& rng) {
  return {rng.quarter(-50, 400), rng.quarter(-50, 300), rng.quarter(0, 200), rng.quarter(0, 120)};
}

// One seed's run: per frame, a few random requests, then the frame and its digest.
std::vector<uint64_t> replay(uint64_t seed, int frames) {
  Random rng{seed};
  Scene scene;
  std::vector<NodeId> ids;  // every id ever inserted, live or not
  NodeId next_id = 1;
  double now = 0.0;
  auto some_id = [&]() -> std::optional<NodeId> {
    if (ids.empty()) return std::nullopt;
    const NodeId id = ids[rng.below(static_cast<uint32_t>(ids.size()))];
    return scene.contains(id) ? std::optional(id) : std::nullopt;
  };
  auto insert = [&](bool animate) {
    InsertSpec spec;
    if (const auto parent = some_id(); parent && rng.chance(80)) spec.parent = *parent;
    spec.rect = random_rect(rng);
    spec.radii = {rng.quarter(0, 8), 0.0f, 2.0f, 0.0f};
    spec.fill = {rng.quarter(0, 1), 0.5f, 0.25f, 1.0f};
    spec.transition = random_transition(rng);
    spec.opacity = rng.chance(20) ? 0.5f : 1.0f;
    const float delay = rng.chance(20) ? 0.25f : 0.0f;
    scene.insert_delayed(next_id, spec, animate, delay);
    ids.push_back(next_id++);
  };
  for (int i = 0; i < 40; ++i)
    insert(false);
  scene.present();

  std::vector<uint64_t> digests;
  for (int frame = 0; frame < frames; ++frame) {
    const int requests = static_cast<int>(rng.below(6));
    for (int k = 0; k < requests; ++k) {
      const uint32_t what = rng.below(100);
      const auto id = some_id();
      if (what < 12 || !id) {
        insert(true);
      } else if (what < 20) {
        scene.remove(*id);
      } else if (what < 45) {
        scene.set_frame_drawn(*id, random_rect(rng), random_layout(rng));
      } else if (what < 52) {
        scene.animate_prop(*id, prop::OPACITY, 3, rng.quarter(0, 1), 0.5f, 0.0f);
      } else if (what < 57) {
        scene.animate_prop(*id, prop::SCALE, 1, rng.quarter(0.5f, 1.5f), 0.75f, 0.25f);
      } else if (what < 62) {
        scene.animate_prop(*id, prop::OFFSET, 0, Pair{rng.quarter(-30, 30), rng.quarter(-30, 30)},
                           0.5f, 0.0f);
      } else if (what < 66) {
        scene.animate_prop(*id, prop::FILL, 5, value::Color{rng.quarter(0, 1), 0.25f, 0.5f, 1.0f},
                           0.5f, 0.0f);
      } else if (what < 69) {
        scene.animate_prop(*id, prop::RADIUS, 6, Corners{4, 4, rng.quarter(0, 8), 0}, 0.5f, 0.0f);
      } else if (what < 72) {
        scene.animate_prop(*id, prop::BLUR, 4, rng.quarter(0, 4), 0.5f, 0.0f);
      } else if (what < 75) {
        scene.animate_prop(*id, prop::MASK, 0, Rect{rng.quarter(0, 10), 0, rng.quarter(0, 10), 0},
                           0.5f, 0.0f);
      } else if (what < 78) {
        scene.set_prop(*id, prop::ROTATION, 1, rng.quarter(-1, 1));
      } else if (what < 82) {
        scene.set_ride_trailing(*id, rng.chance(50));
      } else if (what < 85) {
        const Rect r = random_rect(rng);
        scene.travel_from(*id, r.x, r.y, r.w, r.h, random_layout(rng));
      } else if (what < 88) {
        if (const auto other = some_id(); other && *other != *id) {
          scene.hand_off(*id, *other, rng.quarter(-5, 5), 0.0f, random_layout(rng));
        }
      } else if (what < 91) {
        scene.set_transition(*id, random_transition(rng));
      } else if (what < 94) {
        scene.unmount(*id);
      } else if (what < 96) {
        scene.reenter(*id);
      } else if (what < 98) {
        scene.set_pixel_scale(rng.chance(50) ? 2.0f : (rng.chance(50) ? 1.0f : 1.5f));
      } else {
        scene.set_reduced_motion(rng.chance(30));
      }
    }
    // An uneven clock, as display links give: mostly 1/60 s, sometimes a long or a short step.
    now += rng.chance(10) ? 0.05 : (rng.chance(10) ? 0.004 : 1.0 / 60.0);
    scene.set_time(now);
    const FrameResult r = scene.frame();
    Digest d;
    for (const Presented& p : r.presented)
      d.add(p);
    for (const NodeId id : r.removed)
      d.add(id);
    for (const MotionEvent& e : r.events)
      d.add(uint64_t{static_cast<uint8_t>(e.kind)} << 56 | uint64_t{e.finished} << 48 |
            uint64_t{e.prop} << 32 | e.node);
    d.add(uint64_t{r.animating});
    for (const NodeId id : ids) {
      if (const Presented* p = scene.presented_record(id)) d.add(*p);
      if (const auto rest = scene.rest(id)) d.add(*rest);
      if (const auto world = scene.world(id)) d.add(*world);
    }
    digests.push_back(d.h);
  }
  return digests;
}

constexpr uint64_t kSeeds[] = {1, 2, 3, 17, 2024, 65537};
constexpr int kFrames = 300;

TEST(SceneReplay, EveryFramePresentsWhatTheRecordedBuildPresented) {
  if (const char* out = std::getenv("VORLANE_RECORD_SCENE_REPLAY")) {
    std::ofstream file(out);
    file << "# seed frame digest: the scene replay's frames (scene_replay_test.cpp)\n";
    for (const uint64_t seed : kSeeds) {
      const auto digests = replay(seed, kFrames);
      for (size_t f = 0; f < digests.size(); ++f)
        file << seed << ' ' << f << ' ' << std::hex << digests[f] << std::dec << '\n';
    }
    GTEST_SKIP() << "recorded into " << out;
  }
  std::map<uint64_t, std::vector<uint64_t>> recorded;
  for (const auto& row : testing::golden_rows("scene_replay.txt")) {
    ASSERT_EQ(row.size(), 3u);
    recorded[std::stoull(row[0])].push_back(std::stoull(row[2], nullptr, 16));
  }
  for (const uint64_t seed : kSeeds) {
    const auto digests = replay(seed, kFrames);
    ASSERT_EQ(recorded[seed].size(), digests.size()) << "seed " << seed;
    for (size_t f = 0; f < digests.size(); ++f) {
      ASSERT_EQ(digests[f], recorded[seed][f])
          << "seed " << seed << ", first differing frame " << f;
    }
  }
}

}  // namespace
}  // namespace quon::motion
