#include "quon/instrument/names.h"

#include <gtest/gtest.h>

#include "base/fnv.h"

namespace quon::instrument::names {
namespace {

struct RouteCase {
  std::optional<std::string_view> route, modal;
  std::string_view want;
};

TEST(Names, RoutesKeepTheirLastThreeSegmentsWithGeneratedPartsBlurred) {
  const RouteCase cases[] = {
      {"app/list/item-a1b2c3d4/button", std::nullopt, "list/item-*/button"},
      {"app/list/v12abc/name", std::nullopt, "list/v*abc/name"},
      {"app/#link-0", std::nullopt, "app"},
      {std::nullopt, "my dialog", "root+modal:~"},
      {"#a/#b", std::nullopt, "root"},
      {"", std::nullopt, "root"},
      {"//a//b/", std::nullopt, "a/b"},
      {"home", "app/#x", "home+modal:app"},
      {"home", "#only", "home+modal:*"},
      {"home", "", "home+modal:*"},
      {std::nullopt, "settings/sheet", "root+modal:sheet"},
      // Punctuation other than - . : _ becomes "_", one per character, ASCII or not.
      {"a/b+c/caf\xC3\xA9", std::nullopt, "a/b_c/caf_"},
      // A non-breaking space is white space too.
      {"x/a\xC2\xA0"
       "b",
       std::nullopt, "x/~"},
      // Short runs: each digit a "*", never two in a row; a long run with a digit one "*".
      {"r/12-3456789x/a1b", std::nullopt, "r/*-*/a*b"},
      {"abcdefghij/k", std::nullopt, "abcdefghij/k"},
      {"p/1234567", std::nullopt, "p/*"},
  };
  Names names;
  for (const RouteCase& c : cases) {
    EXPECT_EQ(*names.route(c.route, c.modal).text, c.want)
        << c.route.value_or("(none)") << " modal " << c.modal.value_or("(none)");
  }
}

TEST(Names, ControlsKeepFourSegmentsAndEachSegmentIsCutTo32Bytes) {
  Names names;
  EXPECT_EQ(*names.control("a/b/c/d/e").text, "b/c/d/e");
  EXPECT_EQ(*names.control("set-theme/#thumb").text, "set-theme");
  const std::string long_segment(40, 'q');
  EXPECT_EQ(*names.control("x/" + long_segment + "/y").text, "x/" + std::string(32, 'q') + "/y");
  // Non-ASCII characters become "_" before the cut, so it never splits one.
  std::string accented;
  for (int i = 0; i < 20; ++i)
    accented += "\xC3\xA9";
  EXPECT_EQ(*names.control(accented).text, std::string(20, '_'));
  EXPECT_EQ(*names.fixed("window").text, "window");
}

TEST(Names, EqualNamesShareOneStringAndHashAlikeInEveryRun) {
  Names names;
  const Name a = names.route("app/list/item-a1b2c3d4/button", std::nullopt);
  const Name b = names.route("other/list/item-99999999/button", std::nullopt);
  EXPECT_EQ(a.text.get(), b.text.get());
  EXPECT_EQ(a.hash, b.hash);
  // The hash is FNV-1a of the normalised text: fixed keys, the same in every process.
  EXPECT_EQ(a.hash, base::fnv1a64("list/item-*/button"));
  EXPECT_EQ(names.fixed("list/item-*/button").text.get(), a.text.get());
  EXPECT_NE(names.control("list/item/button").hash, a.hash);
}

}  // namespace
}  // namespace quon::instrument::names
