#include "core/history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <regex>

#include "core/tests/test_support.h"

namespace {

using namespace vorlane::history;
namespace clock = vorlane::clock;
namespace fs = std::filesystem;

constexpr int64_t kMonday = 1699833600;  // Monday 13 November 2023, 00:00 UTC
constexpr int64_t kWeek = 604800;

class HistoryTest : public vorlane::testing::ConfigHome {
 protected:
  void SetUp() override {
    ConfigHome::SetUp();
    set_now_ms((kMonday + 2 * 86400 + 3600) * 1000LL);  // Wednesday 01:00
    clock::set_clock(clock_);
  }
  fs::path file() const { return dir() / "history.jsonl"; }

  static std::string line(int64_t created, uint64_t words, std::optional<double> secs,
                          std::string id = "x") {
    std::string out =
        "{\"id\":\"" + id +
        "\",\"text\":\"t\",\"promptMode\":\"fast\",\"wordCount\":" + std::to_string(words);
    if (secs) out += ",\"durationSecs\":" + fmt::format("{}", *secs);
    return out + ",\"createdAt\":\"" + std::to_string(created) + "\"}\n";
  }

  void set_now_ms(int64_t ms) { clock_->set_wall(clock::WallTime(std::chrono::milliseconds(ms))); }

  std::shared_ptr<base::testing::ManualClock> clock_ =
      std::make_shared<base::testing::ManualClock>();
};

TEST_F(HistoryTest, AppendWritesOneCompactLineInMemberOrder) {
  set_now_ms(1700000000123);
  auto e = append_transcript("  hello  world \n", "translate_en", 3.0);
  ASSERT_TRUE(e) << e.error();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(e->id, m, std::regex("1700000000123-([0-9]+)"))) << e->id;
  EXPECT_EQ(e->text, "hello  world");
  EXPECT_EQ(e->word_count, 2u);
  EXPECT_EQ(e->created_at, "1700000000");
  EXPECT_EQ(read(file()),
            "{\"id\":\"" + e->id +
                "\",\"text\":\"hello  world\",\"promptMode\":\"translate_en\","
                "\"wordCount\":2,\"durationSecs\":3.0,\"createdAt\":\"1700000000\"}\n");

  auto next = append_transcript("again", "fast", 0.25);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, fmt::format("1700000000123-{}", std::stoull(m[1]) + 1));
}

TEST_F(HistoryTest, EscapesLikeStandardJson) {
  auto e = append_transcript("a\"b\\c\nd\te\x01\x1f é ✓", "fast", 1.5);
  ASSERT_TRUE(e);
  std::string text = read(file());
  EXPECT_NE(text.find(R"("text":"a\"b\\c\nd\te\u0001\u001f é ✓")"), std::string::npos) << text;
  auto listed = list_recent(1);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0], *e);
}

TEST_F(HistoryTest, DurationKeepsOnlyPositiveFiniteValues) {
  struct Case {
    double in;
    double stored;
    std::string_view written;
  } cases[] = {
      {std::nan(""), 0.0, "0.0"}, {-2.0, 0.0, "0.0"},
      {0.0, 0.0, "0.0"},          {std::numeric_limits<double>::infinity(), 0.0, "0.0"},
      {0.1, 0.1, "0.1"},          {5e-324, 5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    fs::remove(file());
    auto e = append_transcript("w", "fast", c.in);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->duration_secs, c.stored);
    EXPECT_NE(read(file()).find(fmt::format("\"durationSecs\":{},", c.written)), std::string::npos)
        << read(file());
  }
}

// Expected texts: Python's repr gives the shortest round-trip digits of each value.
TEST_F(HistoryTest, DurationIsWrittenInItsShortestForm) {
  struct Case {
    double in;
    std::string_view written;
  } cases[] = {
      {51.76294294772811, "51.76294294772811"},
      {2.403181865090114, "2.403181865090114"},
      {412.3145572247752, "412.3145572247752"},
      {3.0, "3.0"},
      {0.25, "0.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
  };
  for (const auto& c : cases) {
    fs::remove(file());
    ASSERT_TRUE(append_transcript("w", "fast", c.in));
    EXPECT_NE(read(file()).find(fmt::format("\"durationSecs\":{},", c.written)), std::string::npos)
        << read(file());
    EXPECT_EQ(list_recent(1).value().at(0).duration_secs, c.in) << c.written;
  }
}

TEST_F(HistoryTest, AppendAfterALineCutShortStartsANewLine) {
  const std::string whole = line(kMonday, 1, 1.0, "whole");
  write(file(), whole + R"({"id":"cut","text":"ha)");  // a write that stopped half-way
  auto e = append_transcript("next", "fast", 1.0);
  ASSERT_TRUE(e);
  auto listed = list_recent(10);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], *e);
  EXPECT_EQ((*listed)[1].id, "whole");
  EXPECT_TRUE(read(file()).starts_with(whole + R"({"id":"cut","text":"ha)" + "\n"));
}

TEST_F(HistoryTest, UnknownMembersAreNotLookedInto) {
  write(file(), R"({"id":"x","text":"t","promptMode":"f","wordCount":1,"createdAt":"1",)"
                R"("extra":{"a":1,"a":2}})"
                "\n");
  auto listed = list_recent(10);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "x");
}

TEST_F(HistoryTest, TextThatIsNotUtf8FailsWithoutWriting) {
  auto e = append_transcript("bad \xFF", "fast", 1.0);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with("failed to serialize history entry: ")) << e.error();
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(HistoryTest, FolderThatCannotBeMadeIsReported) {
  write(root_ / "blocker", "x");
  vorlane::testing::ScopedEnv env("XDG_CONFIG_HOME", (root_ / "blocker").string());
  auto e = append_transcript("w", "fast", 1.0);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with("failed to create history dir " +
                                    (root_ / "blocker" / "vorlane").string() + ": "))
      << e.error();
}

TEST_F(HistoryTest, FileThatCannotBeOpenedIsReported) {
  fs::create_directories(file());
  auto e = append_transcript("w", "fast", 1.0);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "failed to open history at " + file().string() + ": Is a directory");
  auto listed = list_recent(5);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().starts_with("failed to open history at " + file().string()));
  EXPECT_FALSE(compute_stats());
}

TEST_F(HistoryTest, The201stEntryDropsTheOldest) {
  std::string first_id;
  for (int i = 0; i < 201; ++i) {
    auto e = append_transcript(fmt::format("entry {}", i), "fast", 1.0);
    ASSERT_TRUE(e);
    if (i == 0) first_id = e->id;
    if (i == 199) {
      std::string full = read(file());
      EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 200);
    }
  }
  std::string text = read(file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_EQ(text.find("\"" + first_id + "\""), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\"id\":"));
  auto listed = list_recent(1000);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 200u);
  EXPECT_EQ(listed->front().text, "entry 200");
  EXPECT_EQ(listed->back().text, "entry 1");
}

TEST_F(HistoryTest, BlankAndDamagedLinesSurviveUntilTheFilePassesTheLimit) {
  std::string start =
      line(kMonday, 1, 1.0, "a") + "\n   \n" + "\xFF\xFE\n" + line(kMonday, 1, 1.0, "b");
  write(file(), start);
  ASSERT_TRUE(append_transcript("c", "fast", 1.0));
  EXPECT_TRUE(read(file()).starts_with(start)) << "nothing is rewritten at 200 lines or fewer";

  std::string many;
  for (int i = 0; i < 199; ++i)
    many += line(kMonday, 1, 1.0, fmt::format("m{}", i)) + "\n";
  write(file(), many + read(file()));
  ASSERT_TRUE(append_transcript("last", "fast", 1.0));
  std::string text = read(file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  EXPECT_EQ(text.find("\xFF"), std::string::npos);
  EXPECT_EQ(text.find("\"m2\""), std::string::npos) << "the oldest readable lines go first";
  EXPECT_NE(text.find("\"m3\""), std::string::npos);
}

TEST_F(HistoryTest, ListingSkipsUnreadableLinesAndGivesNewestFirst) {
  EXPECT_EQ(list_recent(10).value(), std::vector<HistoryEntry>()) << "no file is no history";
  write(file(),
        line(kMonday, 3, std::nullopt, "no-duration") +  //
            "not json\n" +                               //
            "{\"id\":\"x\",\"text\":\"t\",\"promptMode\":\"f\",\"createdAt\":\"1\"}\n" +
            "{\"id\":\"x\",\"id\":\"y\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":1,"
            "\"createdAt\":\"1\"}\n" +
            "{\"id\":\"x\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":-1,\"createdAt\":"
            "\"1\"}\n" +
            "{\"id\":\"x\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":1,\"createdAt\":1}\n" +
            "[1,2]\n" +
            "{\"id\":\"crlf\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":1,\"createdAt\":"
            "\"1\",\"extra\":{\"a\":1}}\r\n" +
            line(kMonday, 1, 2.5, "last").substr(0, line(kMonday, 1, 2.5, "last").size() - 1));
  auto all = list_recent(10);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].id, "last");
  EXPECT_EQ((*all)[0].duration_secs, 2.5);
  EXPECT_EQ((*all)[1].id, "crlf");
  EXPECT_EQ((*all)[2].id, "no-duration");
  EXPECT_EQ((*all)[2].duration_secs, 0.0);
  EXPECT_EQ(list_recent(0).value().size(), 0u);
  EXPECT_EQ(list_recent(1).value()[0].id, "last");
}

TEST_F(HistoryTest, StatisticsOfAnEmptyHistoryAreZero) {
  auto s = compute_stats();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->weekly_minutes, (std::array<double, 6>{}));
  EXPECT_EQ(s->weekly_words, (std::array<uint64_t, 6>{}));
  EXPECT_EQ(s->total_words, 0u);
  EXPECT_EQ(s->total_seconds, 0.0);
  EXPECT_FALSE(std::signbit(s->total_seconds));
  EXPECT_EQ(s->minutes_saved, 0.0);
  EXPECT_EQ(s->words_per_minute, 0.0);
  EXPECT_EQ(s->speed_factor, 0.0);
  EXPECT_EQ(s->recent_minutes, 0.0);
}

TEST_F(HistoryTest, TotalsMeasureOrEstimateTheDictationTime) {
  struct Case {
    std::string name;
    std::vector<std::pair<uint64_t, std::optional<double>>> entries;  // words, seconds
    double total_seconds, minutes_saved, wpm, factor;
  } cases[] = {
      {"100 words in 60 s", {{100, 60.0}}, 60.0, 1.5, 100.0, 2.5},
      {"10 words in 120 s", {{10, 120.0}}, 120.0, 0.0, 5.0, 0.125},
      {"1 word, too short to measure", {{1, 0.05}}, 60.0 / 130, 1.0 / 40 - 1.0 / 130, 0.0, 0.0},
      {"2 words estimated",
       {{1, std::nullopt}, {1, 0.0}},
       2.0 / 130 * 60,
       2.0 / 40 - 2.0 / 130,
       130.0,
       3.25},
      {"negative duration counts 0", {{0, -5.0}, {0, 0.04}}, 0.0, 0.0, 0.0, 0.0},
      {"time without words", {{0, 30.0}}, 30.0, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const auto& [w, secs] : c.entries)
      text += line(kMonday, w, secs);
    write(file(), text);
    auto s = compute_stats();
    ASSERT_TRUE(s) << c.name;
    EXPECT_DOUBLE_EQ(s->total_seconds, c.total_seconds) << c.name;
    EXPECT_DOUBLE_EQ(s->minutes_saved, c.minutes_saved) << c.name;
    EXPECT_DOUBLE_EQ(s->words_per_minute, c.wpm) << c.name;
    EXPECT_DOUBLE_EQ(s->speed_factor, c.factor) << c.name;
  }
}

// With the clock an hour past the file's times the parsed entries are kept between calls; every
// change of the file still shows: an append, a rewrite of another size, a file renamed over it,
// its removal.
TEST_F(HistoryTest, KeptStatisticsFollowEveryChangeOfTheFile) {
  const int64_t real_now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  set_now_ms(real_now + 3600 * 1000);
  auto words = [] { return compute_stats().value().total_words; };
  write(file(), line(kMonday, 5, 1.0));
  EXPECT_EQ(words(), 5u);
  EXPECT_EQ(words(), 5u);
  ASSERT_TRUE(append_transcript("one two three", "fast", 1.0));
  EXPECT_EQ(words(), 8u);
  write(file(), line(kMonday, 12345, 1.0));
  EXPECT_EQ(words(), 12345u);
  write(dir() / "other.jsonl", line(kMonday, 54321, 1.0));  // the same size
  fs::rename(dir() / "other.jsonl", file());
  EXPECT_EQ(words(), 54321u);
  fs::remove(file());
  EXPECT_EQ(words(), 0u);
  write(file(), line(kMonday, 54321, 1.0));
  EXPECT_EQ(words(), 54321u);
}

TEST_F(HistoryTest, WeeksStartOnMondayUtc) {
  const std::string text =
      line(kMonday, 1, 60.0) +                       // current week, first second
      line(kMonday - 1, 2, 120.0) +                  // the Sunday before
      line(kMonday + kWeek - 1, 4, 60.0) +           // current week, last second
      line(kMonday + kWeek, 8, 60.0) +               // later than this week: no week
      line(kMonday - 5 * kWeek, 16, 60.0) +          // the oldest week shown
      line(kMonday - 5 * kWeek - 1, 32, 60.0) +      // too old
      line(1000000000, 64, 60.0) +                   // not above the timestamp floor
      line(kMonday - 2 * kWeek, 10, std::nullopt) +  // estimated: 10 words = 60/13 s
      line(kMonday - 2 * kWeek, 0, -3.0);            // nothing to count
  write(file(), text +
                    "{\"id\":\"n\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":128,"
                    "\"durationSecs\":60,\"createdAt\":\"-5\"}\n"
                    "{\"id\":\"p\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":256,"
                    "\"durationSecs\":60,\"createdAt\":\" +1699833600 \"}\n"
                    "{\"id\":\"q\",\"text\":\"t\",\"promptMode\":\"f\",\"wordCount\":512,"
                    "\"durationSecs\":60,\"createdAt\":\"99999999999999999999\"}\n");
  auto s = compute_stats();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->weekly_words, (std::array<uint64_t, 6>{16, 0, 0, 10, 2, 1 + 4 + 256}));
  EXPECT_DOUBLE_EQ(s->weekly_minutes[5], 3.0);
  EXPECT_DOUBLE_EQ(s->weekly_minutes[4], 2.0);
  EXPECT_DOUBLE_EQ(s->weekly_minutes[3], 10.0 / 130);
  EXPECT_DOUBLE_EQ(s->weekly_minutes[0], 1.0);
  EXPECT_EQ(s->total_words, 1023u + 10);
  EXPECT_DOUBLE_EQ(s->recent_minutes, 6.0 + 10.0 / 130);
}

TEST_F(HistoryTest, WeekFollowsTheInjectedClock) {
  write(file(), line(kMonday, 5, 60.0));
  set_now_ms((kMonday + kWeek) * 1000);  // the next Monday
  EXPECT_EQ(compute_stats()->weekly_words[4], 5u);
  set_now_ms((kMonday + kWeek) * 1000 - 1);  // Sunday 23:59:59.999
  EXPECT_EQ(compute_stats()->weekly_words[5], 5u);
}

}  // namespace
