#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dictionary.h"

namespace vorlane::dictionary {
namespace {

constexpr double kThreshold = 0.18;

struct Case {
  std::vector<std::string> terms;
  std::string input;
  std::string result;
  const char* why;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.why;
}

class DictionaryCorrection : public ::testing::TestWithParam<Case> {};

TEST_P(DictionaryCorrection, RewritesTheTranscript) {
  const Case& c = GetParam();
  EXPECT_EQ(apply_dictionary_terms_with_threshold(c.input, c.terms, kThreshold), c.result) << c.why;
}

const std::string k50 = "A" + std::string(49, 'b');
const std::string k51 = "A" + std::string(50, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, DictionaryCorrection,
    ::testing::Values(
        Case{{"ChatGPT", "Kubernetes"},
             "eu uso chat gpt e kubernets.",
             "eu uso ChatGPT e Kubernetes.",
             "worked example: 2-token window beats 3, suffix kept"},
        Case{{"  Acme  ", "acme"}, "acme", "Acme", "trimmed term, case-insensitive duplicate"},
        Case{{"AT&T"}, "at and t", "AT&T", "ampersand key atandt"},
        Case{{"AT&T"}, "ATT", "AT&T", "all-caps token upper-cases the term"},
        Case{{"Açaí"}, "acai", "acai", "non-ASCII term has no key"},
        Case{{"ChatGPT"}, "CHAT GPT", "CHATGPT", "all-caps first token"},
        Case{{"ChatGPT"}, "Chat gpt", "ChatGPT", "capitalised first token"},
        Case{{"iPhone"}, "Iphone", "IPhone", "capitalised token upper-cases the first character"},
        Case{{"ChatGPT"}, "chat, gpt", "chat, gpt", "inner suffix skips the window"},
        Case{{"ChatGPT"}, "chat \u2014 gpt", "ChatGPT", "punctuation-only token is transparent"},
        Case{{"ChatGPT"}, "Hello,  world", "Hello, world", "tokens re-joined with single spaces"},
        Case{{}, "Hello,  world", "Hello,  world", "no terms: unchanged"},
        Case{{"  ", ""}, "Hello,  world", "Hello,  world", "only blank terms: unchanged"},
        Case{{"Açaí"}, "Hello,  world", "Hello,  world", "no keys: unchanged"},
        Case{{"ChatGPT"}, " \n\t ", "", "white space only becomes empty"},
        Case{{"ChatGPT"}, "a\nb\r\n c", "a b c", "line breaks become spaces"},
        Case{{"Kubernetes"}, "(kubernets),", "(Kubernetes),", "prefix and suffix kept"},
        Case{{"ChatGPT"}, "chat \"gpt", "ChatGPT", "the prefix of a later token is lost"},
        Case{{"ChatGPT"}, "ok \u2014 yes", "ok \u2014 yes", "punctuation token copied unchanged"},
        Case{{"Abcd", "Abcdef"}, "ab cd ef", "Abcdef", "equal scores: the longer window wins"},
        Case{{"Kubernetez", "Kubernetea"}, "kubernetes", "Kubernetez", "equal keys: earlier term"},
        Case{{"Kubernetea", "Kubernetez"}, "kubernetes", "Kubernetea", "equal keys: earlier term"},
        Case{{k50},
             std::string(50, 'b'),
             "A" + std::string(49, 'b'),
             "a candidate of 50 characters can match"},
        Case{{k51},
             "a" + std::string(50, 'b'),
             "a" + std::string(50, 'b'),
             "a candidate of 51 characters never matches"},
        Case{{"ChatGPT"}, "ÉCHAT", "ÉCHAT", "a non-ASCII candidate is skipped"},
        Case{{"Straße"}, "STRASSE", "STRASSE", "a term with a non-ASCII letter never matches"},
        Case{{"Kubernetes"}, "ÀKUBERNETS", "ÀKUBERNETS", "non-ASCII candidate"},
        Case{{"Kubernetes"}, "KUBERNETS!", "KUBERNETES!", "all caps with suffix"},
        Case{{"Kubernetes"},
             "kubernets2",
             "kubernets2",
             "distance 2 of 10 is not below the threshold"}));

TEST(DictionaryThreshold, AScoreEqualToTheThresholdIsNoMatch) {
  // Distance 1 over 10 characters is 0.1; the digits rule out the phonetic bonus.
  std::vector<std::string> terms = {"Abcdefgh12"};
  EXPECT_EQ(apply_dictionary_terms_with_threshold("abcdefgh13", terms, 0.1), "abcdefgh13");
  EXPECT_EQ(apply_dictionary_terms_with_threshold("abcdefgh13", terms, 0.1000001), "Abcdefgh12");
}

TEST(DictionaryThreshold, PhoneticBonusBringsACloseSpellingUnderTheThreshold) {
  // kubernets against kubernetes: 0.1 without the bonus, 0.03 with it.
  std::vector<std::string> terms = {"Kubernetes"};
  EXPECT_EQ(apply_dictionary_terms_with_threshold("kubernets", terms, 0.05), "Kubernetes");
}

TEST(PhoneticCode, SimplifiedSoundex) {
  struct {
    std::string_view word, code;
  } cases[] = {
      {"Tymczak", "T520"},  // classic Soundex gives T522
      {"Robert", "R163"},
      {"Rupert", "R163"},
      {"chatgpt", "C321"},
      {"chatgpte", "C321"},
      {"kubernetes", "K165"},
      {"ekubernets", "E216"},
      {"Lee", "L000"},
      {"Pfister", "P236"},  // P and F share a value
      {"12abc", "A120"},
      {"", ""},
      {"123", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(phonetic_code(c.word), c.code) << c.word;
}

TEST(Levenshtein, CountsSingleCharacterEdits) {
  EXPECT_EQ(levenshtein("kitten", "sitting"), 3u);
  EXPECT_EQ(levenshtein("", "abc"), 3u);
  EXPECT_EQ(levenshtein("abc", ""), 3u);
  EXPECT_EQ(levenshtein("ekubernets", "kubernetes"), 2u);
  EXPECT_EQ(levenshtein("same", "same"), 0u);
}

}  // namespace
}  // namespace vorlane::dictionary
