// Fuzzy replacement of dictionary terms in a transcript, over windows of up to three tokens.
#include "core/dictionary.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "base/unicode.h"
#include "base/unicode_char.h"

namespace vorlane::dictionary {
namespace {

constexpr size_t kMaxWindow = 3;
constexpr size_t kMaxCandidateLength = 50;
constexpr double kPhoneticBonus = 0.3;

// One key a term can be matched by: ASCII lower-case letters and digits only.
struct CustomWordMatchKey {
  std::string key;
  size_t term_index;
};

struct Token {
  std::u32string text;
  std::u32string prefix;  // before the first alphanumeric character
  std::u32string suffix;  // after the last alphanumeric character
  std::string normalised;
};

bool is_ascii_key(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

bool is_ascii_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The alphanumeric characters, each lower-cased on its own.
std::string normalise(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (base::is_alphanumeric(c)) out += base::lower_mapping(c);
  }
  return base::encode_utf8(out);
}

std::vector<std::string> clean_terms(std::span<const std::string> terms) {
  std::vector<std::string> kept;
  std::vector<std::string> lowered;
  for (const auto& term : terms) {
    std::string trimmed(base::trim(term));
    if (trimmed.empty()) continue;
    std::string lower = base::to_lower(trimmed);
    if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) continue;
    lowered.push_back(std::move(lower));
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

std::vector<CustomWordMatchKey> build_keys(const std::vector<std::string>& terms) {
  std::vector<CustomWordMatchKey> keys;
  for (size_t i = 0; i < terms.size(); ++i) {
    std::u32string term = base::decode_utf8(terms[i]);
    std::string plain = normalise(term);
    if (!plain.empty() && is_ascii_key(plain)) keys.push_back({plain, i});
    if (term.find(U'&') == std::u32string::npos) continue;
    std::u32string spelled;
    for (char32_t c : term) {
      if (c == U'&') {
        spelled += U" and ";
      } else {
        spelled.push_back(c);
      }
    }
    std::string ampersand = normalise(spelled);
    if (!ampersand.empty() && is_ascii_key(ampersand) && ampersand != plain) {
      keys.push_back({ampersand, i});
    }
  }
  return keys;
}

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::u32string chars = base::decode_utf8(text);
  size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && base::is_white_space(chars[i]))
      ++i;
    size_t start = i;
    while (i < chars.size() && !base::is_white_space(chars[i]))
      ++i;
    if (i == start) break;
    Token t;
    t.text = chars.substr(start, i - start);
    auto first = std::find_if(t.text.begin(), t.text.end(), base::is_alphanumeric);
    if (first != t.text.end()) {
      auto last = std::find_if(t.text.rbegin(), t.text.rend(), base::is_alphanumeric).base();
      t.prefix.assign(t.text.begin(), first);
      t.suffix.assign(last, t.text.end());
    }
    t.normalised = normalise(t.text);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// The key's score against the candidate, or none when the lengths are too far apart.
std::optional<double> score(std::string_view candidate, std::string_view key) {
  double a = static_cast<double>(candidate.size());
  double b = static_cast<double>(key.size());
  double m = std::max(a, b);
  if (std::fabs(a - b) > std::max(0.25 * m, 2.0)) return std::nullopt;
  double s = m == 0 ? 1.0 : static_cast<double>(levenshtein(candidate, key)) / m;
  if (!candidate.empty() && !key.empty() && is_ascii_letters(candidate) && is_ascii_letters(key) &&
      phonetic_code(candidate) == phonetic_code(key)) {
    s *= kPhoneticBonus;
  }
  return s;
}

// The term spelt in the casing style of the spoken token.
std::u32string cased(const std::u32string& term, const Token& spoken) {
  std::u32string alnum;
  for (char32_t c : spoken.text) {
    if (base::is_alphanumeric(c)) alnum.push_back(c);
  }
  if (!alnum.empty() && std::all_of(alnum.begin(), alnum.end(), base::is_uppercase)) {
    std::u32string upper;
    for (char32_t c : term)
      upper += base::upper_mapping(c);
    return upper;
  }
  if (!alnum.empty() && base::is_uppercase(alnum.front()) && !term.empty()) {
    std::u32string out = term;
    out[0] = base::upper_mapping(term[0]).front();
    return out;
  }
  return term;
}

}  // namespace

size_t levenshtein(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string phonetic_code(std::string_view word) {
  auto value = [](char upper) -> char {
    switch (upper) {
      case 'B':
      case 'F':
      case 'P':
      case 'V':
        return '1';
      case 'C':
      case 'G':
      case 'J':
      case 'K':
      case 'Q':
      case 'S':
      case 'X':
      case 'Z':
        return '2';
      case 'D':
      case 'T':
        return '3';
      case 'L':
        return '4';
      case 'M':
      case 'N':
        return '5';
      case 'R':
        return '6';
      default:
        return '0';
    }
  };
  auto upper_letter = [](char c) -> char {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    return 0;
  };
  size_t i = 0;
  while (i < word.size() && upper_letter(word[i]) == 0)
    ++i;
  if (i == word.size()) return {};
  std::string code(1, upper_letter(word[i]));
  char last = value(code[0]);
  for (++i; i < word.size() && code.size() < 4; ++i) {
    char letter = upper_letter(word[i]);
    if (letter == 0) continue;
    char v = value(letter);
    if (v == '0' || v == last) continue;
    code.push_back(v);
    last = v;
  }
  code.resize(4, '0');
  return code;
}

std::string apply_dictionary_terms_with_threshold(std::string_view text,
                                                  std::span<const std::string> terms,
                                                  double threshold) {
  if (text.empty() || terms.empty()) return std::string(text);
  std::vector<std::string> cleaned = clean_terms(terms);
  if (cleaned.empty()) return std::string(text);
  std::vector<CustomWordMatchKey> keys = build_keys(cleaned);
  if (keys.empty()) return std::string(text);

  std::vector<Token> tokens = tokenize(text);
  std::vector<std::u32string> out;
  size_t i = 0;
  while (i < tokens.size()) {
    struct Choice {
      size_t window;
      size_t term_index;
      double score;
    };
    std::optional<Choice> choice;
    for (size_t k = kMaxWindow; k >= 1; --k) {
      if (i + k > tokens.size()) continue;
      bool inner_suffix = false;
      for (size_t j = i; j + 1 < i + k; ++j)
        inner_suffix |= !tokens[j].suffix.empty();
      if (inner_suffix) continue;
      std::string candidate;
      for (size_t j = i; j < i + k; ++j)
        candidate += tokens[j].normalised;
      if (candidate.empty() || !is_ascii_key(candidate) || candidate.size() > kMaxCandidateLength) {
        continue;
      }
      std::optional<Choice> best;
      for (const auto& key : keys) {
        auto s = score(candidate, key.key);
        if (!s || *s >= threshold || (best && *s >= best->score)) continue;
        best = Choice{k, key.term_index, *s};
      }
      if (best && (!choice || best->score < choice->score)) choice = best;
    }
    if (!choice) {
      out.push_back(tokens[i].text);
      ++i;
      continue;
    }
    const Token& first = tokens[i];
    const Token& last = tokens[i + choice->window - 1];
    out.push_back(first.prefix + cased(base::decode_utf8(cleaned[choice->term_index]), first) +
                  last.suffix);
    i += choice->window;
  }

  std::string result;
  for (size_t j = 0; j < out.size(); ++j) {
    if (j > 0) result.push_back(' ');
    result += base::encode_utf8(out[j]);
  }
  return result;
}

}  // namespace vorlane::dictionary
