#include "core/config/prompt_mode.h"

#include <gtest/gtest.h>

namespace {

using vorlane::config::PromptMode;
namespace config = vorlane::config;

TEST(PromptMode, LenientParseAcceptsIdentifiersCodesAndAliases) {
  struct Case {
    std::string_view text, id;
  } cases[] = {
      {"  Formal \t", "formal"},
      {"EN", "translate_en"},
      {"translate", "translate_en"},
      {"cleanup", "formal"},
      {"", "fast"},
      {"whatever", "fast"},
      {"translate_xx", "fast"},
      {"Translate_RU", "translate_ru"},
      {"relaxado", "relaxado"},
      {"\u00A0yoda\u3000", "yoda"},
      {"ko", "translate_ko"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PromptMode::parse_lenient(c.text).id(), c.id) << c.text;
    EXPECT_EQ(config::normalize_prompt_mode(c.text), c.id) << c.text;
  }
}

TEST(PromptMode, EveryIdentifierParsesBackToItsPosition) {
  for (int i = 0; i < PromptMode::kCount; ++i) {
    PromptMode m(static_cast<PromptMode::Value>(i));
    EXPECT_EQ(PromptMode::parse_lenient(m.id()).value(), i);
    EXPECT_EQ(m.is_translate(), i >= 5);
  }
  EXPECT_EQ(PromptMode(PromptMode::TranslateDe).label(), "Traduzir para alemão");
  EXPECT_EQ(config::prompt_mode_label("fast"), "Rápido");
  EXPECT_EQ(config::prompt_mode_label("ja"), "Traduzir para japonês");
}

TEST(PromptMode, TranslateAndCloudPredicates) {
  EXPECT_FALSE(config::is_translate_mode("yoda"));
  EXPECT_TRUE(config::is_translate_mode("ru"));
  EXPECT_FALSE(config::mode_requires_cloud_transform("fast"));
  EXPECT_FALSE(config::mode_requires_cloud_transform("nonsense"));
  EXPECT_TRUE(config::mode_requires_cloud_transform("casual"));
}

TEST(PromptMode, RemembersTheTranslateStyle) {
  EXPECT_EQ(config::remember_translate_mode("formal", "fast"), "translate_en");
  EXPECT_EQ(config::remember_translate_mode("de", "translate_es"), "translate_de");
  EXPECT_EQ(config::remember_translate_mode("formal", "translate_es"), "translate_es");
}

TEST(PromptMode, MenuListHasSixEntriesWithYodaLast) {
  using List = std::vector<std::pair<std::string, std::string>>;
  const List japanese = {{"fast", "Rápido"},
                         {"formal", "Formal"},
                         {"casual", "Casual"},
                         {"relaxado", "Relaxado"},
                         {"translate_ja", "Traduzir para japonês"},
                         {"yoda", "Yoda"}};
  EXPECT_EQ(config::tray_prompt_mode_options("translate_ja", "translate_es"), japanese);
  EXPECT_EQ(config::tray_prompt_mode_options("casual", "translate_es")[4].first, "translate_es");
  EXPECT_EQ(config::tray_prompt_mode_options("casual", "formal")[4].first, "translate_en");
  EXPECT_EQ(config::tray_prompt_mode_options("yoda", "")[5].first, "yoda");
}

TEST(PromptMode, CloudStylesNeedAnAccount) {
  for (std::string_view fastish : {"fast", "unknown word", ""}) {
    EXPECT_TRUE(config::mode_allowed_for_account(fastish, false)) << fastish;
    EXPECT_EQ(config::mode_account_block_reason(fastish, false), "") << fastish;
  }
  EXPECT_FALSE(config::mode_allowed_for_account("formal", false));
  EXPECT_EQ(config::mode_account_block_reason("en", false), "Conecte-se para usar estilos com IA.");
  EXPECT_TRUE(config::mode_allowed_for_account("formal", true));
  EXPECT_EQ(config::mode_account_block_reason("formal", true), "");
}

}  // namespace
