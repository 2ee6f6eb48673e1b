// The style table and the functions over style texts.
#include "core/config/prompt_mode.h"

#include <array>

#include "base/unicode.h"

namespace vorlane::config {
namespace {

struct Style {
  std::string_view id;
  std::string_view label;
};

constexpr std::array<Style, PromptMode::kCount> kStyles = {{
    {"fast", "Rápido"},
    {"formal", "Formal"},
    {"casual", "Casual"},
    {"relaxado", "Relaxado"},
    {"yoda", "Yoda"},
    {"translate_en", "Traduzir para inglês"},
    {"translate_es", "Traduzir para espanhol"},
    {"translate_fr", "Traduzir para francês"},
    {"translate_de", "Traduzir para alemão"},
    {"translate_it", "Traduzir para italiano"},
    {"translate_pt", "Traduzir para português"},
    {"translate_ja", "Traduzir para japonês"},
    {"translate_zh", "Traduzir para chinês"},
    {"translate_ko", "Traduzir para coreano"},
    {"translate_ru", "Traduzir para russo"},
}};

// Language codes of the translate styles, in the table's order from TranslateEn.
constexpr std::array<std::string_view, 10> kLanguageCodes = {"en", "es", "fr", "de", "it",
                                                             "pt", "ja", "zh", "ko", "ru"};

std::pair<std::string, std::string> entry(PromptMode m) {
  return {std::string(m.id()), std::string(m.label())};
}

}  // namespace

PromptMode PromptMode::parse_lenient(std::string_view text) {
  std::string key = base::ascii_lower(base::trim(text));
  for (size_t i = 0; i < kStyles.size(); ++i) {
    if (key == kStyles[i].id) return static_cast<Value>(i);
  }
  for (size_t i = 0; i < kLanguageCodes.size(); ++i) {
    if (key == kLanguageCodes[i]) return static_cast<Value>(TranslateEn + i);
  }
  if (key == "translate") return TranslateEn;
  if (key == "cleanup") return Formal;
  return Fast;
}

std::string_view PromptMode::id() const {
  return kStyles[value_].id;
}
std::string_view PromptMode::label() const {
  return kStyles[value_].label;
}

std::string normalize_prompt_mode(std::string_view mode) {
  return std::string(PromptMode::parse_lenient(mode).id());
}

bool is_translate_mode(std::string_view mode) {
  return PromptMode::parse_lenient(mode).is_translate();
}

bool mode_requires_cloud_transform(std::string_view mode) {
  return PromptMode::parse_lenient(mode) != PromptMode::Fast;
}

std::string prompt_mode_label(std::string_view mode) {
  return std::string(PromptMode::parse_lenient(mode).label());
}

std::string remember_translate_mode(std::string_view current, std::string_view last_translate) {
  if (auto m = PromptMode::parse_lenient(current); m.is_translate()) return std::string(m.id());
  if (auto m = PromptMode::parse_lenient(last_translate); m.is_translate()) {
    return std::string(m.id());
  }
  return std::string(PromptMode(PromptMode::TranslateEn).id());
}

std::vector<std::pair<std::string, std::string>> tray_prompt_mode_options(
    std::string_view current, std::string_view remembered_translate) {
  static constexpr PromptMode::Value kBase[] = {PromptMode::Fast, PromptMode::Formal,
                                                PromptMode::Casual, PromptMode::Relaxado,
                                                PromptMode::Yoda};
  std::vector<std::pair<std::string, std::string>> out;
  for (PromptMode m : kBase) {
    if (m != PromptMode::Yoda) out.push_back(entry(m));
  }
  PromptMode translate = PromptMode::parse_lenient(current);
  if (!translate.is_translate()) translate = PromptMode::parse_lenient(remembered_translate);
  if (!translate.is_translate()) translate = PromptMode::TranslateEn;
  out.push_back(entry(translate));
  out.push_back(entry(PromptMode::Yoda));
  return out;
}

bool mode_allowed_for_account(std::string_view mode, bool account_connected) {
  return account_connected || PromptMode::parse_lenient(mode) == PromptMode::Fast;
}

std::string mode_account_block_reason(std::string_view mode, bool account_connected) {
  if (mode_allowed_for_account(mode, account_connected)) return "";
  return std::string(kAccountBlockReason);
}

}  // namespace vorlane::config
