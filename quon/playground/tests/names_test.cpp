// Entry names: slugs, the three-pass lookup, the display order with and without a group order,
// the group list, and variant lookup with its messages.
#include "quon/playground/names.h"

#include <gtest/gtest.h>

#include <numeric>

namespace quon::playground {
namespace names_test {
namespace {

std::vector<uint32_t> all(const Index& index) {
  std::vector<uint32_t> v(index.size());
  std::iota(v.begin(), v.end(), 0u);
  return v;
}

TEST(PlaygroundNames, SlugsLowerLettersAndNumbersAndJoinTheRestWithOneDash) {
  const std::pair<const char*, const char*> cases[] = {
      {"Empty state / Dark", "empty-state-dark"},
      {"Controls/Button", "controls-button"},
      {"  --Lead and trail--  ", "lead-and-trail"},
      {"Größe 2", "größe-2"},
      // SpecialCasing.txt: U+0130 lower-cases to U+0069 U+0307 (the full mapping, two code
      // points), not to a plain "i".
      {"\u0130stanbul", "i\u0307stanbul"},
      {"", ""},
      {"!!!", ""},
  };
  for (const auto& [text, slug] : cases)
    EXPECT_EQ(open::slug(text), slug) << text;
}

TEST(PlaygroundNames, SplitTakesTheLastSlashOrTheDefaultGroup) {
  EXPECT_EQ(split("A/B/c", "Pages"), (std::pair<std::string_view, std::string_view>{"A/B", "c"}));
  EXPECT_EQ(split("loose", "Scenes"),
            (std::pair<std::string_view, std::string_view>{"Scenes", "loose"}));
  EXPECT_EQ(group_and_ancestors("A/B/C"), (std::vector<std::string_view>{"A", "A/B", "A/B/C"}));
}

TEST(PlaygroundNames, FindTriesNamesThenCaseThenSlugs) {
  const Index index{{"Controls/Button", "controls/button-x", "Empty state / Dark"}, 0, {}};
  const std::vector<uint32_t> c = all(index);
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"Button", 0},             // short name
      {"Controls/Button", 0},    // full name
      {"controls-button", 0},    // slug of the full name
      {"CONTROLS/BUTTON-X", 1},  // full name, ASCII case-insensitive
      {"button", 0},             // short name, case-insensitive, before any slug
      {"empty-state-dark", 2},   // slug only
      {"Empty-State-Dark", {}},  // the name itself is never slugged
      {"nothing", {}},
  };
  for (const auto& [name, found] : cases)
    EXPECT_EQ(index.find(name, c), found) << name;
  EXPECT_EQ(index.find("Button", std::vector<uint32_t>{1, 2}), std::nullopt)
      << "only the candidates are searched";
}

TEST(PlaygroundNames, DisplayOrderGroupsByFirstEntryAndFollowsTheGroupOrder) {
  // Scenes A/x, B/y, A/z; then the stories "loose" (group "Pages") and A/Deep/w.
  Index index{{"A/x", "B/y", "A/z", "loose", "A/Deep/w"}, 3, {}};
  EXPECT_EQ(index.gather(all(index), 0), (std::vector<uint32_t>{0, 2, 4, 1, 3}));
  EXPECT_EQ(index.all_groups(index.gather(all(index), 0)),
            (std::vector<std::string_view>{"A", "A/Deep", "B", "Pages"}));
  index.group_order = {"B"};
  EXPECT_EQ(index.gather(all(index), 0), (std::vector<uint32_t>{1, 0, 2, 4, 3}));
  index.group_order = {"Pages", "B"};
  EXPECT_EQ(index.gather(all(index), 0), (std::vector<uint32_t>{3, 1, 0, 2, 4}));
}

TEST(PlaygroundNames, VariantsByNumberThenNameThenCase) {
  const std::vector<std::string> two = {"Primary", "quiet"};
  const auto missing = [](const char* text) {
    return std::expected<uint32_t, std::string>(
        std::unexpect,
        std::string("no variant \"") + text + "\" of \"Forms/Button\"; it has: Primary, quiet");
  };
  struct Case {
    const char* text;
    std::expected<uint32_t, std::string> want;
  };
  const Case cases[] = {
      {"1", 0u},           {"2", 1u},
      {"+2", 1u},          {"0", missing("0")},
      {"3", missing("3")}, {"-1", missing("-1")},
      {"+", missing("+")}, {"quiet", 1u},
      {"PRIMARY", 0u},     {"18446744073709551617", missing("18446744073709551617")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_variant(two, c.text, "Forms/Button"), c.want) << c.text;
  // Exact names win over case-insensitive ones.
  const std::vector<std::string> cased = {"dark", "Dark"};
  EXPECT_EQ(find_variant(cased, "Dark", "x"), 1u);
  EXPECT_EQ(find_variant(cased, "DARK", "x"), 0u);
  // A number that is also a name is a number first.
  const std::vector<std::string> numeric = {"2", "1"};
  EXPECT_EQ(find_variant(numeric, "1", "x"), 0u);
  const std::expected<uint32_t, std::string> none(std::unexpect,
                                                  "\"Plain \\\"view\\\"\" has no variants");
  EXPECT_EQ(find_variant({}, "1", "Plain \"view\""), none);
}

TEST(PlaygroundNames, TheNoStoryMessageListsEntriesInDisplayOrder) {
  const Index index{{"A/x", "B/y", "A/z"}, 3, {}};
  EXPECT_EQ(no_story_message("Nope", index, index.gather(all(index), 0)),
            "no story \"Nope\" in the playground; it has: A/x, A/z, B/y");
}

}  // namespace
}  // namespace names_test
}  // namespace quon::playground
