// The style catalogue: the fifteen styles (prompt modes), their texts and labels, the
// remembered translate style, the menu-bar style list and the sign-in requirement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlane::config {

class PromptMode {
 public:
  // The byte value of a style is its position here.
  enum Value : uint8_t {
    Fast,
    Formal,
    Casual,
    Relaxado,
    Yoda,
    TranslateEn,
    TranslateEs,
    TranslateFr,
    TranslateDe,
    TranslateIt,
    TranslatePt,
    TranslateJa,
    TranslateZh,
    TranslateKo,
    TranslateRu,
  };
  static constexpr int kCount = 15;

  constexpr PromptMode(Value v = Fast) : value_(v) {}

  // Trims, lower-cases ASCII and accepts identifiers, "translate", two-letter language codes
  // and "cleanup"; anything else is Fast.
  static PromptMode parse_lenient(std::string_view text);

  constexpr Value value() const { return value_; }
  std::string_view id() const;     // the canonical text, e.g. "translate_en"
  std::string_view label() const;  // the menu's Portuguese label
  bool is_translate() const { return value_ >= TranslateEn; }

  friend constexpr bool operator==(PromptMode, PromptMode) = default;

 private:
  Value value_;
};

inline constexpr std::string_view kAccountBlockReason = "Conecte-se para usar estilos com IA.";

std::string normalize_prompt_mode(std::string_view mode);
bool is_translate_mode(std::string_view mode);
bool mode_requires_cloud_transform(std::string_view mode);
std::string prompt_mode_label(std::string_view mode);

// The translate style to remember: the current one when it translates, else the last one
// when it translates, else "translate_en".
std::string remember_translate_mode(std::string_view current, std::string_view last_translate);

// The menu-bar style list, six (identifier, label) pairs.
std::vector<std::pair<std::string, std::string>> tray_prompt_mode_options(
    std::string_view current, std::string_view remembered_translate);

bool mode_allowed_for_account(std::string_view mode, bool account_connected);
// "" when allowed, else kAccountBlockReason.
std::string mode_account_block_reason(std::string_view mode, bool account_connected);

}  // namespace vorlane::config
