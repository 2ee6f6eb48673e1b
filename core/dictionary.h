// Dictionary correction: word groups of a transcript that look and sound close to one of the
// user's dictionary terms are replaced by the term as the user wrote it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vorlane::dictionary {

// Rewrites the text with the terms; a group matches when its score is below the threshold.
// Unless nothing can match, the tokens are re-joined with single spaces.
std::string apply_dictionary_terms_with_threshold(std::string_view text,
                                                  std::span<const std::string> terms,
                                                  double threshold);

// Edit distance counting single-character insertions, deletions and substitutions (bytes).
size_t levenshtein(std::string_view a, std::string_view b);

// Simplified Soundex: the first ASCII letter and three digits; letters without a value do not
// separate equal digits. Empty when the word has no ASCII letter.
std::string phonetic_code(std::string_view word);

}  // namespace vorlane::dictionary
