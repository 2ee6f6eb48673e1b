// The rewind tape: its record format, quantising, trimming into the base, generation wrap and
// replay of every frame still held.
#include "quon/motion/tape.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

namespace quon::motion {
namespace {

using tape::Shot;

std::vector<uint32_t> words_of(const Tape& t) {
  return {t.stream.begin(), t.stream.end()};
}

TEST(TapeQuantize, RoundsHalvesAwayFromZeroAndSaturates) {
  struct Case {
    std::array<float, 4> rect;
    float opacity;
    Shot want;
  };
  const Case cases[] = {
      {{10.004f, 0, 20.996f, 5}, 0.5f, {1000, 0, 2100, 500, 500}},
      {{12.34f, -0.125f, 0.125f, -2.5f}, 1, {1234, -13, 13, -250, 1000}},
      {{3.0e8f, -3.0e8f, NAN, INFINITY},
       3.0e7f,
       {2147483647, -2147483647 - 1, 0, 2147483647, 2147483647}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tape::quantize(c.rect, c.opacity), c.want);
}

TEST(Tape, WritesNewElementsInFullThenOnlyChangedFieldsThenRemovals) {
  Tape t;
  const Shot a{100, 200, 300, 400, 1000};
  t.begin(0, 800, 600);
  t.record(7, a, "title");
  t.end();
  EXPECT_EQ(words_of(t), (std::vector<uint32_t>{31, 100, 200, 300, 400, 1000}));

  t.begin(0.1, 800, 600);
  t.record(7, {150, 200, 300, 400, 1000}, "title");
  t.record(7, {999, 999, 999, 999, 999}, "title");  // once per frame
  t.end();
  t.begin(0.2, 800, 600);
  t.record(7, {150, 200, 300, 400, 1000}, "title");
  t.end();
  t.begin(0.3, 800, 600);
  t.end();
  t.begin(0.4, 800, 600);
  t.end();
  EXPECT_EQ(words_of(t), (std::vector<uint32_t>{31, 100, 200, 300, 400, 1000, 1, 150, 0}));
  std::vector<uint32_t> words;
  for (const tape::Mark& m : t.marks)
    words.push_back(m.words);
  EXPECT_EQ(words, (std::vector<uint32_t>{6, 2, 0, 1, 0}));
  EXPECT_EQ(t.names, std::vector<std::string>{"title"});
  EXPECT_EQ(t.frame_params, (std::array<float, 2>{800, 600}));
}

TEST(Tape, GenerationWrapsToOneAndRewritesElementsInFull) {
  Tape t;
  t.generation = 0xFFFFFFFDu;
  const Shot a{1, 2, 3, 4, 5};
  for (int i = 0; i < 2; ++i) {
    t.begin(i, 0, 0);
    t.record(3, a, "n");
    t.end();
  }
  EXPECT_EQ(t.generation, 0xFFFFFFFFu);
  t.begin(2, 0, 0);
  EXPECT_EQ(t.generation, 1u);
  t.record(3, a, "n");
  t.end();
  EXPECT_EQ(t.stream.size(), 12u);
  EXPECT_EQ(t.stream[6], 31u);
}

TEST(Tape, FoldsFramesOlderThanTheMaxAgeButKeepsTheNewest) {
  Tape t(2.0);
  for (double time : {0.0, 1.0, 2.5}) {
    t.begin(time, 0, 0);
    t.record(1, {int32_t(time * 10), 0, 0, 0, 0}, "n");
    t.end();
  }
  ASSERT_EQ(t.marks.size(), 2u);  // the frame at 0 is older than 0.5
  EXPECT_EQ(t.base[0], (Shot{0, 0, 0, 0, 0}));
  t.begin(100, 0, 0);
  t.end();
  ASSERT_EQ(t.marks.size(), 1u);
  EXPECT_EQ(t.marks.front().time, 100);
}

// Frames of random elements appearing, moving and vanishing: every frame the tape still holds
// replays from the base to what was recorded, across trimming by the byte budget and the age and
// across the generation's wrap.
TEST(Tape, EveryHeldFrameReplaysToWhatWasRecorded) {
  struct Setup {
    const char* name;
    double max_age;
    size_t budget;
    uint32_t generation;
  };
  const Setup setups[] = {
      {"unbounded", 1e9, size_t(1) << 40, 0},
      {"byte budget", 1e9, 3000, 0},
      {"max age", 0.5, size_t(1) << 40, 0},
      {"wrap", 0.8, 4000, 0xFFFFFFF0u},
  };
  for (const Setup& s : setups) {
    Tape t(s.max_age, s.budget);
    t.generation = s.generation;
    std::mt19937 rng(11);
    std::map<NodeId, Shot> shown;
    std::deque<std::map<NodeId, Shot>> truth;  // per frame, aligned with t.marks
    for (int frame = 0; frame < 120; ++frame) {
      for (NodeId id = 1; id <= 12; ++id) {
        uint32_t roll = rng() % 10;
        if (roll == 0) {
          shown.erase(id);
        } else if (roll < 4 || !shown.contains(id)) {
          Shot& shot = shown[id];
          shot[rng() % 5] = int32_t(rng() % 2000) - 1000;
        }
      }
      t.begin(frame / 60.0, 0, 0);
      for (const auto& [id, shot] : shown)
        t.record(id, shot, "node " + std::to_string(id));
      t.end();
      truth.push_back(shown);
      while (truth.size() > t.marks.size())
        truth.pop_front();
      ASSERT_GE(t.marks.size(), 1u);
      if (s.budget < (size_t(1) << 40) && t.marks.size() > 1) {
        EXPECT_LE(t.estimate(), s.budget);
      }
      for (size_t m = 0; m < t.marks.size(); ++m) {
        std::vector<std::optional<Shot>> replayed = t.replay(m);
        std::map<NodeId, Shot> got;
        for (const auto& [id, index] : t.indices)
          if (replayed[index]) got[id] = *replayed[index];
        ASSERT_EQ(got, truth[m]) << s.name << " frame " << frame << " mark " << m;
      }
    }
    if (s.max_age < 1) {
      EXPECT_LE(t.marks.size(), size_t(s.max_age * 60) + 2) << s.name;
    }
  }
}

TEST(Rewind, RecordsOnOneThreadWhileAnotherReads) {
  Rewind rewind;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      auto locked = rewind.lock();
      locked->tape.begin(i / 1000.0, 0, 0);
      locked->tape.record(1, {i, 0, 0, 0, 0}, "n");
      locked->tape.end();
    }
  });
  size_t seen = 0;
  for (int i = 0; i < 200; ++i) {
    auto locked = rewind.lock();
    EXPECT_FALSE(locked->tape.open.has_value());
    seen = locked->tape.marks.size();
  }
  writer.join();
  EXPECT_LE(seen, 200u);
  EXPECT_EQ(rewind.lock()->tape.marks.size(), 200u);
}

}  // namespace
}  // namespace quon::motion
