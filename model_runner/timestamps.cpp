#include "model_runner/timestamps.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string_view>

#include "base/unicode.h"

namespace vorlane::model_runner {
namespace {

constexpr std::string_view kWordMarker = "\xE2\x96\x81";  // U+2581, starts a word
constexpr size_t kEncoderStride = 8;                      // feature frames per encoder frame

bool is_separator(std::string_view text) {
  return text.size() == 1 && std::string_view("!),.:;?").find(text[0]) != std::string_view::npos;
}

bool all_ascii_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool all_ascii_punctuation(std::string_view s) {
  for (unsigned char c : s) {
    bool punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                 (c >= 123 && c <= 126);
    if (!punct) return false;
  }
  return true;
}

// Whether a number piece needs a space after `text`: two or more trailing letters, or "a".
bool wants_space_before_number(std::string_view text) {
  int32_t i = static_cast<int32_t>(text.size());
  size_t letters = 0;
  UChar32 last = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i > 0 && letters < 2) {
    UChar32 c;
    U8_PREV(s, 0, i, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) break;
    last = c;
    ++letters;
  }
  return letters >= 2 || (letters == 1 && last == 'a');
}

std::string replace_markers(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, kWordMarker.size()) == kWordMarker) {
      out += ' ';
      i += kWordMarker.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string_view strip_word_start(std::string_view text) {
  while (text.starts_with(kWordMarker))
    text.remove_prefix(kWordMarker.size());
  while (text.starts_with(' '))
    text.remove_prefix(1);
  return text;
}

float frame_time(size_t frame, size_t hop, size_t rate) {
  return static_cast<float>(frame * hop * kEncoderStride) / static_cast<float>(rate);
}

}  // namespace

DecodedText decode_with_timestamps(const Vocabulary& vocab, std::span<const size_t> ids,
                                   std::span<const size_t> frames, size_t hop, size_t sample_rate) {
  DecodedText out;
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] >= vocab.tokens.size()) continue;
    float start = frame_time(frames[i], hop, sample_rate);
    float end = i + 1 < ids.size() ? frame_time(frames[i + 1], hop, sample_rate) : start + 0.01f;
    const std::string& raw = vocab.tokens[ids[i]];
    std::string piece = replace_markers(raw);
    if (!text.empty() && all_ascii_digits(piece) && wants_space_before_number(text)) {
      piece.insert(piece.begin(), ' ');
    }
    if (raw.starts_with('<') && raw.ends_with('>') && raw != "<unk>") continue;
    text += piece;
    out.tokens.push_back({std::move(piece), start, end});
  }
  out.text = std::string(base::trim(text));
  return out;
}

std::vector<TimedToken> group_tokens_into_words(const std::vector<TimedToken>& tokens) {
  std::vector<TimedToken> words;
  std::string current;
  float current_start = 0;
  std::string last_lower;
  auto emit = [&](float end) {
    if (current.empty()) return;
    std::string lower = base::to_lower(current);
    if (lower != last_lower) {
      words.push_back({current, current_start, end});
      last_lower = std::move(lower);
    }
    current.clear();
  };
  for (size_t p = 0; p < tokens.size(); ++p) {
    const TimedToken& token = tokens[p];
    float previous_end = p == 0 ? token.end : tokens[p - 1].end;
    if (base::trim(token.text).empty()) {
      emit(previous_end);
      continue;
    }
    std::string_view significant = strip_word_start(token.text);
    bool joiner = !significant.empty() && (significant[0] == '\'' || significant[0] == '-');
    bool marker = token.text.starts_with(' ') || token.text.starts_with(kWordMarker);
    bool begins =
        p == 0 || (marker && !joiner) || (!marker && all_ascii_punctuation(token.text) && !joiner);
    if (begins) emit(previous_end);
    if (current.empty()) current_start = token.start;
    current += significant;
  }
  if (!tokens.empty()) emit(tokens.back().end);
  return words;
}

void build_sentence(std::vector<TimedToken>& target, const std::vector<TimedToken>& words) {
  if (words.empty()) return;
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && !is_separator(words[i].text)) joined += ' ';
    joined += words[i].text;
  }
  if (joined.empty()) return;
  target.push_back({std::move(joined), words.front().start, words.back().end});
}

std::vector<TimedToken> apply_timestamp_mode(const std::vector<TimedToken>& tokens,
                                             TimestampMode mode) {
  switch (mode) {
    case TimestampMode::Tokens:
      return tokens;
    case TimestampMode::Words:
      return group_tokens_into_words(tokens);
    case TimestampMode::Sentences:
      break;
  }
  std::vector<TimedToken> sentences;
  std::vector<TimedToken> running;
  for (TimedToken& word : group_tokens_into_words(tokens)) {
    bool closes = word.text.find_first_of(".?!") != std::string::npos;
    running.push_back(std::move(word));
    if (closes) {
      build_sentence(sentences, running);
      running.clear();
    }
  }
  build_sentence(sentences, running);
  return sentences;
}

std::string join_timed_text(const std::vector<TimedToken>& items, TimestampMode mode) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (mode == TimestampMode::Words && i > 0 && !is_separator(items[i].text)) out += ' ';
    if (mode == TimestampMode::Sentences && i > 0) out += ' ';
    out += items[i].text;
  }
  if (mode == TimestampMode::Tokens) return std::string(base::trim(out));
  return out;
}

}  // namespace vorlane::model_runner
