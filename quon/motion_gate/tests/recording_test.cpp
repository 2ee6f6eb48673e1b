// The sampler: element records into tracks (names, parents, words, flags, paints), and a
// runtime's frames into the recording (commit causes taken, grids shared on equal draws, loop
// phases that the checker then judges).
#include "quon/motion_gate/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quon/motion/looping.h"
#include "quon/motion_gate/check/check.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/runtime.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/testing/fixture.h"

namespace quon::motion_gate {
namespace recording_test {
namespace {

using check::Recording;
using element::ElementInfo;

ElementInfo rec(std::string path, std::optional<uint32_t> parent = std::nullopt) {
  ElementInfo e;
  e.path = std::move(path);
  e.parent = parent;
  e.rect = {1, 2, 30, 40};
  e.visible = e.rect;
  e.fill = {1, 1, 1, 1};
  return e;
}

TEST(SampleWith, AnEmptyFrameCountsButTouchesNoTrack) {
  Recording r(800, 600, 60);
  r.sample_with({}, nullptr);
  EXPECT_EQ(r.frames, 1u);
  EXPECT_TRUE(r.tracks.empty());
  std::vector<ElementInfo> list = {rec("a")};
  r.sample_with(list, nullptr);
  ASSERT_EQ(r.tracks.size(), 1u);
  EXPECT_EQ(r.tracks[0].samples.at(0).first, 1u);
}

TEST(SampleWith, TwoRecordsOfOneKeySampleTheFirstAndBothServeAsParents) {
  Recording r(800, 600, 60);
  std::vector<ElementInfo> list = {rec("a"), rec("a"), rec("a/b", 1)};
  list[0].rect.x = 5;
  list[1].rect.x = 9;
  r.sample_with(list, nullptr);
  ASSERT_EQ(r.tracks.size(), 2u);
  ASSERT_EQ(r.tracks[0].samples.size(), 1u);
  EXPECT_EQ(r.tracks[0].samples[0].second.rect[0], 5);
  EXPECT_EQ(r.tracks[1].parent, 0u);
}

TEST(SampleWith, ALeavingCopyBesideItsLiveKeyGetsItsOwnTrackAndPaintsUnderThePlainKey) {
  Recording r(800, 600, 60);
  paint_probe::Paints paints;
  check::paint::Paint live, leaving;
  live.z = 1;
  leaving.z = 2;
  paints[{"card", false}] = live;
  paints[{"card", true}] = leaving;
  std::vector<ElementInfo> both = {rec("card"), rec("card")};
  both[1].exiting = true;
  r.sample_with(both, &paints);
  ASSERT_EQ(r.tracks.size(), 2u);
  EXPECT_EQ(r.tracks[1].name, "card (leaving)");
  ASSERT_TRUE(r.tracks[1].paints.at(0));
  EXPECT_EQ(r.tracks[1].paints[0]->z, 2u);
  EXPECT_EQ(r.tracks[1].samples[0].second.flags & check::LEAVING, check::LEAVING);
  // Alone, the leaving copy keeps the key's own track.
  std::vector<ElementInfo> alone = {rec("card")};
  alone[0].exiting = true;
  r.sample_with(alone, &paints);
  EXPECT_EQ(r.tracks[0].samples.size(), 2u);
  EXPECT_EQ(r.tracks[0].paints.size(), 2u);
  EXPECT_EQ(r.tracks[0].paints[1]->z, 2u);
}

TEST(SampleWith, PaintsStayAlignedWithSamplesAcrossAbsentFrames) {
  Recording r(800, 600, 60);
  paint_probe::Paints paints;
  paints[{"a", false}] = check::paint::Paint{};
  std::vector<ElementInfo> a = {rec("a")};
  std::vector<ElementInfo> b = {rec("b")};
  r.sample_with(a, &paints);
  r.sample_with(b, &paints);
  r.sample_with(a, &paints);
  EXPECT_EQ(r.tracks[0].samples.size(), 2u);
  EXPECT_EQ(r.tracks[0].paints.size(), 2u);
  EXPECT_EQ(r.tracks[1].paints.size(), 1u);
  EXPECT_FALSE(r.tracks[1].paints[0]);
}

TEST(SampleWith, WordsAndSelectableWords) {
  Recording r(800, 600, 60);
  const auto frame = [&](std::optional<std::string> text, bool selectable, std::string kind) {
    std::vector<ElementInfo> list = {rec("t")};
    list[0].text = std::move(text);
    list[0].selectable = selectable;
    list[0].kind = std::move(kind);
    r.sample_with(list, nullptr);
  };
  frame(std::nullopt, true, "text");  // no first entry of the empty string
  frame("one", true, "text");
  frame("one", true, "text");
  frame(std::nullopt, true, "text");  // loses its words
  frame("two", false, "text");
  frame("two", false, "text");
  const auto& t = r.tracks[0];
  using Entries = std::vector<std::pair<uint64_t, std::string>>;
  EXPECT_EQ(t.selectable_texts, (Entries{{1, "one"}, {3, ""}}));
  EXPECT_EQ(t.texts, (Entries{{4, "two"}}));
  EXPECT_EQ(t.first_text, "one");
  EXPECT_EQ(t.samples[0].second.flags & check::TEXT, check::TEXT);
  // A selectable link keeps plain words.
  Recording l(800, 600, 60);
  std::vector<ElementInfo> link = {rec("l")};
  link[0].text = "go";
  link[0].selectable = true;
  link[0].kind = "link";
  l.sample_with(link, nullptr);
  EXPECT_EQ(l.tracks[0].texts, (Entries{{0, "go"}}));
  EXPECT_TRUE(l.tracks[0].selectable_texts.empty());
}

TEST(SampleWith, ShowsRisesFromWhatShowsBelowAndFlagsComeFromTheRecord) {
  Recording r(800, 600, 60);
  std::vector<ElementInfo> list = {rec("bare"), rec("bare/inner", 0), rec("clear"),
                                   rec("clear/hidden", 2)};
  list[0].fill.a = 0;
  list[2].fill.a = 0;
  list[3].opacity = 0.01f;
  list[1].scrolling = true;
  list[1].intent = 4;
  list[1].loop_phase = 0.25;
  r.sample_with(list, nullptr);
  const auto flags = [&](size_t t) { return r.tracks[t].samples[0].second.flags; };
  EXPECT_EQ(flags(0), check::SHOWS);
  EXPECT_EQ(flags(1), check::SHOWS | check::SCROLLING | check::INTENT);
  EXPECT_EQ(flags(2), 0);
  EXPECT_EQ(flags(3), 0);
  EXPECT_EQ(r.tracks[1].samples[0].second.phase, 0.25f);
  EXPECT_TRUE(std::isnan(r.tracks[0].samples[0].second.phase));
}

TEST(SampleWith, GrowingComesFromAGrowingAncestorOrSettlingAndExemptFromTheRecord) {
  const struct {
    const char* name;
    void (*set)(ElementInfo&);
    uint8_t flags;
  } cases[] = {
      {"an ancestor moves", [](ElementInfo& e) { e.ancestor_moving = true; }, 0},
      {"an ancestor grows", [](ElementInfo& e) { e.ancestor_growing = true; }, check::GROWING},
      {"settling", [](ElementInfo& e) { e.settling = true; }, check::GROWING},
      {"a virtual list's bare container", [](ElementInfo& e) { e.exempt = true; }, check::EXEMPT},
  };
  for (const auto& c : cases) {
    Recording r(800, 600, 60);
    ElementInfo e = rec("a");
    c.set(e);
    r.sample_with(std::vector{e}, nullptr);
    EXPECT_EQ(r.tracks[0].samples[0].second.flags & ~check::SHOWS, c.flags) << c.name;
  }
}

TEST(Recording, CommitsKeepTheLowBitsAndInstantGridsAndOverlaysArePadded) {
  Recording r(800, 600, 60);
  r.commits(true, 0x20F | 0x10);
  EXPECT_EQ(r.commit_log.back(), (std::pair<bool, uint16_t>{true, 0xF}));
  EXPECT_TRUE(r.instant.back());
  r.frames = 3;
  auto g = std::make_shared<const check::raster::Grid>();
  r.grid(g);
  ASSERT_EQ(r.grids.size(), 3u);
  EXPECT_FALSE(r.grids[1]);
  EXPECT_EQ(r.grids[2], g);
}

struct Page {};
El page(const Page&, runtime::Cx&) {
  return el::col().key("root").size(400, 300).child(
      el::row().key("spinner").size(40, 40).bg(Color{0.2f, 0.4f, 0.6f, 1}));
}

class Sampled : public ::testing::Test {
 protected:
  Sampled() : rt(runtime::testing::shared_text(), Page{}, page, true, 400, 300, 2) {}
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      runtime::frame::run(rt, 0, 1.0 / 60);
      sampler.frame(rt, true);
    }
  }
  uint32_t spinner() const {
    for (uint32_t i = 0; i < rt.nodes.size(); ++i)
      if (rt.nodes[i].key_path == "root/spinner") return i;
    ADD_FAILURE() << "no spinner";
    return 0;
  }
  runtime::Runtime<Page> rt;
  Sampler sampler{Recording(400, 300, 60)};
};

TEST_F(Sampled, FramesShareOneGridWhileTheirDrawsAreEqualAndTakeTheCommitCauses) {
  frames(3);
  const Recording& r = sampler.recording;
  EXPECT_EQ(r.frames, 3u);
  EXPECT_EQ(r.awake.size(), 3u);
  EXPECT_EQ(r.commit_log.size(), 3u);
  EXPECT_EQ(r.overlays.size(), 3u);
  ASSERT_EQ(r.grids.size(), 3u);
  ASSERT_TRUE(r.grids[1]);
  EXPECT_EQ(r.grids[1].get(), r.grids[2].get());
  EXPECT_EQ(rt.commit_state.commit_causes, runtime::frame::Cause::None);
  ASSERT_TRUE(r.index.contains("root/spinner"));
  sampler.input("script");
  EXPECT_EQ(r.inputs.back(), (std::pair<uint64_t, std::string>{3, "script"}));
}

// A spin of one second read at 60 fps steps 1/60 of a period a frame; restarting it from its
// start half-way makes one loop-jump at the restart.
TEST_F(Sampled, ALoopRestartedInTheRuntimeIsOneLoopJump) {
  frames(2);
  const motion::NodeId id = rt.nodes[spinner()].id;
  quon::runtime::settle::own(rt).loops.emplace(
      id, motion::LoopTrack::make(motion::LoopSpec{}, rt.motion_time));
  frames(20);
  quon::runtime::settle::own(rt).loops.erase(id);
  quon::runtime::settle::own(rt).loops.emplace(
      id, motion::LoopTrack::make(motion::LoopSpec{}, rt.motion_time));
  frames(20);
  const auto findings = check::check(sampler.recording);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].rule, "loop-jump");
  EXPECT_EQ(findings[0].element, "root/spinner");
  EXPECT_EQ(findings[0].frame, 22u);
}

}  // namespace
}  // namespace recording_test
}  // namespace quon::motion_gate
