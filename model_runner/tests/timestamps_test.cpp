#include "model_runner/timestamps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlane::model_runner {
namespace {
using ::testing::ElementsAre;

const std::string M = "\xE2\x96\x81";  // the word marker

// A vocabulary of the given pieces, ids in order.
Vocabulary vocab_of(std::vector<std::string> pieces) {
  return {std::move(pieces), 0};
}

DecodedText decode(const std::vector<std::string>& pieces, std::vector<size_t> frames = {}) {
  std::vector<size_t> ids(pieces.size());
  for (size_t i = 0; i < ids.size(); ++i)
    ids[i] = i;
  if (frames.empty()) frames = ids;
  return decode_with_timestamps(vocab_of(pieces), ids, frames, 160, 16000);
}

TEST(Detokenise, NumberSpacingFollowsTheLettersBeforeIt) {
  struct Case {
    std::vector<std::string> pieces;
    std::string text;
  } cases[] = {
      {{M + "it", M + "costs", "10"}, "it costs 10"},
      {{M + "a", "5"}, "a 5"},
      {{M + "x", "5"}, "x5"},
      {{M + "km2", "3"}, "km23"},
      {{M + "tem", "10"}, "tem 10"},
      {{M + "\xC3\xA9t\xC3\xA9", "2"}, "\xC3\xA9t\xC3\xA9 2"},  // Unicode letters count
      {{"10", "5"}, "105"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode(c.pieces).text, c.text);
  EXPECT_THAT(decode({M + "it", M + "costs", "10"}).tokens,
              ElementsAre(TimedToken{" it", 0.0f, 0.08f}, TimedToken{" costs", 0.08f, 0.16f},
                          TimedToken{" 10", 0.16f, 0.16f + 0.01f}));
}

TEST(Detokenise, ControlTokensAreDroppedButUnknownStays) {
  auto d = decode({"<en>", M + "ok", "<unk>", "<0x41>", "."});
  EXPECT_EQ(d.text, "ok<unk>.");
  ASSERT_EQ(d.tokens.size(), 3u);
  EXPECT_EQ(d.tokens[1].text, "<unk>");
}

TEST(Detokenise, TimesComeFromFramesAndSkippedIdsStillEndTheTokenBefore) {
  Vocabulary v = vocab_of({M + "a", M + "b"});
  std::vector<size_t> ids{0, 7, 1, 1};
  std::vector<size_t> frames{2, 5, 9, 9};
  auto d = decode_with_timestamps(v, ids, frames, 160, 16000);
  ASSERT_EQ(d.tokens.size(), 3u);
  EXPECT_FLOAT_EQ(d.tokens[0].start, 0.16f);
  EXPECT_FLOAT_EQ(d.tokens[0].end, 0.4f);  // from the skipped id's frame
  EXPECT_FLOAT_EQ(d.tokens[1].start, 0.72f);
  EXPECT_FLOAT_EQ(d.tokens[1].end, 0.72f);  // same frame as the next: zero length
  EXPECT_FLOAT_EQ(d.tokens[2].end, 0.72f + 0.01f);
}

std::vector<TimedToken> timed(std::vector<std::string> texts) {
  std::vector<TimedToken> out;
  for (size_t i = 0; i < texts.size(); ++i) {
    out.push_back({texts[i], static_cast<float>(i), static_cast<float>(i) + 0.5f});
  }
  return out;
}

std::vector<std::string> texts(const std::vector<TimedToken>& items) {
  std::vector<std::string> out;
  for (auto& t : items)
    out.push_back(t.text);
  return out;
}

TEST(GroupWords, JoinsPiecesApostrophesAndDropsRepeats) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> words;
  } cases[] = {
      {{" hello", " wor", "ld", ","}, {"hello", "world", ","}},
      {{" don", "'t"}, {"don't"}},
      {{" ok", " OK"}, {"ok"}},
      {{" well", " -known"}, {"well-known"}},
      {{" a", " ", " b"}, {"a", "b"}},
      {{M + "x", M + "y"}, {"x", "y"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(group_tokens_into_words(timed(c.pieces))), c.words);
  }
  auto words = group_tokens_into_words(timed({" hello", " wor", "ld", ","}));
  EXPECT_EQ(words[1], (TimedToken{"world", 1.0f, 2.5f}));
}

TEST(GroupWords, ASpaceTokenEndsTheWordAtTheTokenBefore) {
  auto words = group_tokens_into_words(timed({" a", "b", "  ", " c"}));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], (TimedToken{"ab", 0.0f, 1.5f}));
}

TEST(Modes, TokensWordsAndSentences) {
  auto tokens = timed({" it", " is", " 3", ".5", " now", ".", " ok", "?"});
  EXPECT_EQ(
      join_timed_text(apply_timestamp_mode(tokens, TimestampMode::Tokens), TimestampMode::Tokens),
      "it is 3.5 now. ok?");
  auto words = apply_timestamp_mode(tokens, TimestampMode::Words);
  EXPECT_THAT(texts(words), ElementsAre("it", "is", "3.5", "now", ".", "ok", "?"));
  EXPECT_EQ(join_timed_text(words, TimestampMode::Words), "it is 3.5 now. ok?");
  auto sentences = apply_timestamp_mode(tokens, TimestampMode::Sentences);
  // "3.5" closes a sentence.
  EXPECT_THAT(texts(sentences), ElementsAre("it is 3.5", "now.", "ok?"));
  EXPECT_EQ(join_timed_text(sentences, TimestampMode::Sentences), "it is 3.5 now. ok?");
  EXPECT_FLOAT_EQ(sentences[0].start, 0.0f);
  EXPECT_FLOAT_EQ(sentences[0].end, 3.5f);
  EXPECT_EQ(join_timed_text({}, TimestampMode::Tokens), "");
  std::vector<TimedToken> target;
  build_sentence(target, {});
  EXPECT_TRUE(target.empty());
}

}  // namespace
}  // namespace vorlane::model_runner
