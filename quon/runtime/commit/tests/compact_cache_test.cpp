// The slot cache answers exactly the requests it can answer: measured sizes shared across
// parent heights and from both axes to one, final layouts matched exactly, replacement by
// second chance, and nothing kept that depends on collapsing margins.
#include "quon/runtime/commit/compact_cache.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <optional>
#include <vector>

namespace quon::runtime::commit {
namespace {

namespace engine = layout::engine;

engine::LayoutInput measure_request(float width, std::optional<float> parent_height = {},
                                    engine::RequestedAxis axis = engine::RequestedAxis::Both) {
  engine::LayoutInput in;
  in.run_mode = engine::RunMode::ComputeSize;
  in.available_space = {engine::AvailableSpace::definite(width),
                        engine::AvailableSpace::max_content()};
  in.parent_size = {width, parent_height};
  in.axis = axis;
  return in;
}

engine::LayoutInput final_request(float width, float parent_height) {
  engine::LayoutInput in = measure_request(width, parent_height);
  in.run_mode = engine::RunMode::PerformLayout;
  in.known_dimensions = {width, std::nullopt};
  return in;
}

engine::LayoutOutput sized(float w, float h) {
  return engine::LayoutOutput::from_size({w, h});
}

std::optional<float> width_of(CompactCache& c, const engine::LayoutInput& in) {
  const auto hit = c.get(in);
  return hit ? std::optional<float>(hit->size.width) : std::nullopt;
}

TEST(CompactCacheTest, WhichRequestsAMeasuredSizeServes) {
  const auto H = engine::RequestedAxis::Horizontal;
  const auto V = engine::RequestedAxis::Vertical;
  const struct {
    const char* what;
    engine::LayoutInput stored, asked;
    bool hit;
  } cases[] = {
      {"same request", measure_request(100, 50), measure_request(100, 50), true},
      {"another parent height", measure_request(100, 50), measure_request(100, 80), true},
      {"another width", measure_request(100, 50), measure_request(101, 50), false},
      {"both axes serve one", measure_request(100), measure_request(100, {}, V), true},
      {"horizontal does not serve vertical", measure_request(100, {}, H),
       measure_request(100, {}, V), false},
      {"a final layout is not a measure", final_request(100, 50), measure_request(100, 50), false},
  };
  for (const auto& c : cases) {
    CompactCache cache;
    cache.store(c.stored, sized(7, 9));
    EXPECT_EQ(width_of(cache, c.asked).has_value(), c.hit) << c.what;
  }
}

// Requests whose lengths share bit patterns once a kind or a sign is folded into them are
// still different requests: each is compared whole, so none answers for another.
TEST(CompactCacheTest, RequestsThatDifferOnlyInKindOrSignAreNotConfused) {
  engine::LayoutInput known_indefinite = measure_request(100);
  known_indefinite.known_dimensions.width = 5.0f;
  known_indefinite.width_indefinite = true;
  engine::LayoutInput negative_room = measure_request(100);
  negative_room.available_space.width = engine::AvailableSpace::definite(-5.0f);
  engine::LayoutInput negative_zero = measure_request(100);
  negative_zero.known_dimensions.width = -0.0f;
  negative_zero.width_indefinite = true;
  engine::LayoutInput zero_room = measure_request(100);
  zero_room.available_space.width = engine::AvailableSpace::definite(0.0f);
  engine::LayoutInput no_parent = measure_request(100);
  no_parent.parent_size.width = std::nullopt;
  engine::LayoutInput infinite_parent = measure_request(100);
  infinite_parent.parent_size.width = std::numeric_limits<float>::infinity();
  const auto negative_parent = [](engine::LayoutInput in) {
    in.parent_size.width = -*in.parent_size.width;
    return in;
  };
  const struct {
    const char* what;
    engine::LayoutInput stored, asked;
  } cases[] = {
      {"a known size and a room of the opposite sign", known_indefinite, negative_room},
      {"a known negative zero and a zero room", negative_zero, zero_room},
      {"no parent width and an infinite one", no_parent, infinite_parent},
      {"parent widths of opposite signs", measure_request(100),
       negative_parent(measure_request(100))},
  };
  for (const auto& c : cases) {
    for (const bool final : {false, true}) {
      engine::LayoutInput stored = c.stored, asked = c.asked;
      if (final) stored.run_mode = asked.run_mode = engine::RunMode::PerformLayout;
      CompactCache cache;
      cache.store(stored, sized(7, 9));
      EXPECT_FALSE(cache.get(asked)) << c.what << (final ? " (final)" : "");
      EXPECT_EQ(width_of(cache, stored), 7.0f) << c.what;
    }
  }
}

// A stale cache answers nothing but keeps its entries, each with the request it answers and
// the runs that asked it; storing into it starts afresh.
TEST(CompactCacheTest, AStaleCacheKeepsWhatWasAskedForTheNextLayoutToAskAgain) {
  CompactCache cache;
  engine::LayoutInput measure = measure_request(100, 50, engine::RequestedAxis::Horizontal);
  measure.known_dimensions.height = 30.0f;
  measure.height_indefinite = true;
  cache.store(measure, sized(4, 30), CompactCache::kMeasureRun);
  engine::LayoutOutput placed = sized(100, 40);
  placed.first_baselines = {std::nullopt, 12.0f};
  cache.store(final_request(100, 50), placed, CompactCache::kFinalRun);
  ASSERT_TRUE(cache.get(measure, CompactCache::kFinalRun));
  EXPECT_TRUE(cache.complete());

  cache.mark_stale(false, false);
  EXPECT_TRUE(cache.stale());
  EXPECT_FALSE(cache.empty());
  EXPECT_FALSE(cache.get(measure));
  EXPECT_FALSE(cache.get(final_request(100, 50)));
  const std::vector<CompactCache::Asked> asked = cache.asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[0].final);
  EXPECT_EQ(asked[0].askers, CompactCache::kAllRuns);  // asked by a measure and a final run
  EXPECT_EQ(asked[0].input.known_dimensions.height, 30.0f);
  EXPECT_TRUE(asked[0].input.height_indefinite);
  EXPECT_EQ(asked[0].input.parent_size.height, 50.0f);
  EXPECT_EQ(asked[0].input.axis, engine::RequestedAxis::Horizontal);
  EXPECT_EQ(asked[0].input.run_mode, engine::RunMode::ComputeSize);
  EXPECT_TRUE(asked[1].final);
  EXPECT_EQ(asked[1].askers, CompactCache::kFinalRun);
  EXPECT_EQ(asked[1].input.run_mode, engine::RunMode::PerformLayout);
  EXPECT_TRUE(CompactCache::same_final(asked[1].output, placed));
  engine::LayoutOutput moved = placed;
  moved.first_baselines.y = 13.0f;
  EXPECT_FALSE(CompactCache::same_final(asked[1].output, moved));

  // Settled, it answers again; stored into while stale, it holds only the new answer.
  CompactCache settled = cache;
  settled.settle();
  EXPECT_EQ(width_of(settled, measure), 4.0f);
  cache.store(measure_request(200), sized(8, 8));
  EXPECT_FALSE(cache.stale());
  EXPECT_FALSE(cache.get(measure));
  EXPECT_EQ(width_of(cache, measure_request(200)), 8.0f);
}

// Each run of a node has a bit of its own: an entry listed for asking again carries the bit
// its run took when it was first asked, so that the runs of the children it asked name it;
// one request, made again or rebuilt from the entry, keeps its bit.
TEST(CompactCacheTest, ARunsBitFollowsItsRequest) {
  const auto H = engine::RequestedAxis::Horizontal;
  engine::LayoutInput min_content = measure_request(100, 50, H);
  min_content.available_space.width = engine::AvailableSpace::min_content();
  engine::LayoutInput known_height = measure_request(100, 50, H);
  known_height.known_dimensions.height = 44.0f;
  known_height.height_indefinite = true;
  engine::LayoutInput hidden = measure_request(100);
  hidden.run_mode = engine::RunMode::HiddenLayout;
  EXPECT_EQ(CompactCache::run_of(final_request(100, 50)), CompactCache::kFinalRun);
  EXPECT_EQ(CompactCache::run_of(hidden), CompactCache::kAllRuns);

  CompactCache cache;
  const engine::LayoutInput measures[] = {measure_request(100, 50), measure_request(100, 50, H),
                                          min_content, known_height};
  for (const engine::LayoutInput& in : measures) {
    const CompactCache::Runs run = CompactCache::run_of(in);
    EXPECT_EQ(std::popcount(run), 1);
    EXPECT_EQ(run & CompactCache::kMeasureRun, run);
    EXPECT_EQ(CompactCache::run_of(in), run);
    cache.store(in, sized(1, 2));
  }
  cache.store(final_request(100, 50), sized(1, 2));
  cache.mark_stale(false, false);
  const std::vector<CompactCache::Asked> asked = cache.asked();
  ASSERT_EQ(asked.size(), std::size(measures) + 1);
  for (const CompactCache::Asked& a : asked)
    EXPECT_EQ(a.run, CompactCache::run_of(a.input)) << (a.final ? "final" : "measure");
}

// A measure asked for one axis is read along it alone: answers that differ in the other size
// are the same answer.
TEST(CompactCacheTest, AnAnswerIsComparedAlongTheAxisAsked) {
  using A = engine::RequestedAxis;
  const struct {
    A axis;
    engine::LayoutOutput other;
    bool same;
  } cases[] = {
      {A::Both, sized(10, 20), true},        {A::Both, sized(11, 20), false},
      {A::Both, sized(10, 21), false},       {A::Horizontal, sized(10, 21), true},
      {A::Horizontal, sized(11, 20), false}, {A::Vertical, sized(11, 20), true},
      {A::Vertical, sized(10, 21), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompactCache::same_measure(sized(10, 20), c.other, c.axis), c.same)
        << int(c.axis) << " " << c.other.size.width << "x" << c.other.size.height;
}

// A cache stops listing every request made of it once an answer is replaced or not kept.
TEST(CompactCacheTest, ALostAnswerMakesTheEntriesIncomplete) {
  CompactCache replaced;
  replaced.store(final_request(100, 50), sized(1, 1));
  replaced.store(final_request(120, 50), sized(1, 1));
  EXPECT_FALSE(replaced.complete());
  CompactCache evicted;
  for (int i = 0; i < CompactCache::kMeasureEntries + 1; ++i)
    evicted.store(measure_request(float(10 + i)), sized(1, 1));
  EXPECT_FALSE(evicted.complete());
  CompactCache unkept;
  engine::LayoutOutput margins = sized(5, 5);
  margins.top_margin = engine::CollapsibleMargin::from(4);
  unkept.store(measure_request(100), margins);
  EXPECT_FALSE(unkept.complete());
  unkept.clear();
  EXPECT_TRUE(unkept.complete());
}

TEST(CompactCacheTest, FinalLayoutMatchesExactlyAndKeepsItsExtendedPart) {
  CompactCache cache;
  engine::LayoutOutput out = sized(100, 40);
  out.content_left = -3;
  out.content_right = 120;
  out.first_baselines = {12.0f, 30.0f};
  cache.store(final_request(100, 50), out);
  ASSERT_TRUE(cache.has_extra());
  EXPECT_FALSE(cache.get(final_request(100, 80)));
  const auto hit = cache.get(final_request(100, 50));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->content_left, -3);
  EXPECT_EQ(hit->content_right, 120);
  EXPECT_EQ(hit->first_baselines.x, 12.0f);
  EXPECT_EQ(hit->first_baselines.y, 30.0f);

  // A plain output afterwards leaves no stale extended part behind.
  cache.store(final_request(100, 50), sized(100, 40));
  const auto plain = cache.get(final_request(100, 50));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->content_left, 0);
  EXPECT_FALSE(plain->first_baselines.x);
  EXPECT_FALSE(plain->first_baselines.y);
}

TEST(CompactCacheTest, TheTenthMeasureReplacesTheFirstEntryNotUsedSinceTheHandPassed) {
  CompactCache cache;
  for (int i = 0; i < 9; ++i)
    cache.store(measure_request(float(10 + i)), sized(float(i), 1));
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(width_of(cache, measure_request(float(10 + i))), float(i)) << i;
  // Every entry is referenced now; the hand clears them all and takes entry 0. Using entry 1
  // again afterwards saves it from the next replacement, which takes entry 2.
  cache.store(measure_request(100), sized(100, 1));
  EXPECT_FALSE(width_of(cache, measure_request(10)));
  EXPECT_EQ(width_of(cache, measure_request(11)), 1.0f);
  cache.store(measure_request(101), sized(101, 1));
  EXPECT_EQ(width_of(cache, measure_request(11)), 1.0f);
  EXPECT_FALSE(width_of(cache, measure_request(12)));
  EXPECT_EQ(width_of(cache, measure_request(13)), 3.0f);
  EXPECT_EQ(width_of(cache, measure_request(100)), 100.0f);
  EXPECT_EQ(width_of(cache, measure_request(101)), 101.0f);
}

TEST(CompactCacheTest, MarginFlagsEmptyTheCacheAndSizingModesStayApart) {
  CompactCache cache;
  cache.store(measure_request(100), sized(1, 1));
  engine::LayoutInput content = measure_request(100);
  content.sizing_mode = engine::SizingMode::ContentSize;
  EXPECT_FALSE(cache.get(content));
  cache.store(content, sized(2, 2));
  EXPECT_EQ(width_of(cache, measure_request(100)), 1.0f);
  EXPECT_EQ(width_of(cache, content), 2.0f);

  engine::LayoutInput collapsing = measure_request(100);
  collapsing.collapsible_top = true;
  EXPECT_FALSE(cache.get(collapsing));
  cache.store(collapsing, sized(3, 3));
  EXPECT_EQ(width_of(cache, collapsing), 3.0f);
  EXPECT_FALSE(cache.get(measure_request(100)));
}

TEST(CompactCacheTest, NothingThatDependsOnMarginsOrHiddenLayoutIsKept) {
  CompactCache cache;
  engine::LayoutOutput margins = sized(5, 5);
  margins.top_margin = engine::CollapsibleMargin::from(4);
  cache.store(measure_request(100), margins);
  engine::LayoutOutput through = sized(5, 5);
  through.margins_can_collapse_through = true;
  cache.store(measure_request(100), through);
  engine::LayoutInput hidden = measure_request(100);
  hidden.run_mode = engine::RunMode::HiddenLayout;
  cache.store(hidden, sized(5, 5));
  EXPECT_TRUE(cache.empty());

  cache.store(measure_request(100), sized(5, 5));
  EXPECT_FALSE(cache.get(hidden));
  cache.clear();
  EXPECT_TRUE(cache.empty());
  EXPECT_FALSE(cache.get(measure_request(100)));
}

}  // namespace
}  // namespace quon::runtime::commit
