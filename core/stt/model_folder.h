// The speech model's folders: completeness, the override, the application's folder and the
// user model folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlane::stt {

inline constexpr std::string_view kModelFolderName = "parakeet-ultra-0.6b-v3-int8";
inline constexpr std::string_view kOldModelFolderName = "parakeet-tdt-0.6b-v3-int8";

// True when the three model files are regular files of more than 1024 bytes.
bool is_complete_model_dir(const std::filesystem::path& dir);

// VORLANE_PARAKEET_MODEL_DIR trimmed; none when unset, not UTF-8 or blank.
std::optional<std::filesystem::path> override_model_dir();

// The application's folder F, F/<model>, F/resources/<model>, then ./resources/<model>.
std::vector<std::filesystem::path> bundled_candidates(
    const std::optional<std::filesystem::path>& bundled);

struct UserModelDir {
  std::filesystem::path path;
  bool is_default;  // false when it came from VORLANE_PARAKEET_MODEL_DIR
};

// The override when set, else <data folder>/Vorlane/models/<model> (the configuration folder
// when there is no data folder); none when neither can be determined.
std::optional<UserModelDir> user_model_dir();

}  // namespace vorlane::stt
