// Token ids to text: word-piece conventions, control tokens, timestamps and grouping into
// tokens, words or sentences.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model_runner/vocabulary.h"

namespace vorlane::model_runner {

struct TimedToken {
  std::string text;
  float start = 0;  // seconds from the start of the recording
  float end = 0;
  bool operator==(const TimedToken&) const = default;
};

struct TranscriptionResult {
  std::string text;
  std::vector<TimedToken> tokens;
};

enum class TimestampMode : uint8_t { Tokens = 0, Words = 1, Sentences = 2 };

struct DecodedText {
  std::string text;
  std::vector<TimedToken> tokens;
};

// `frames` holds one encoder frame index per id; an encoder frame is 8 feature frames of `hop`.
DecodedText decode_with_timestamps(const Vocabulary& vocab, std::span<const size_t> ids,
                                   std::span<const size_t> frames, size_t hop, size_t sample_rate);

std::vector<TimedToken> apply_timestamp_mode(const std::vector<TimedToken>& tokens,
                                             TimestampMode mode);
std::vector<TimedToken> group_tokens_into_words(const std::vector<TimedToken>& tokens);
void build_sentence(std::vector<TimedToken>& target, const std::vector<TimedToken>& words);
std::string join_timed_text(const std::vector<TimedToken>& items, TimestampMode mode);

}  // namespace vorlane::model_runner
