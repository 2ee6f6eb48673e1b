#include "core/stt/model_folder.h"

#include <cstdlib>
#include <system_error>

#include "base/unicode.h"
#include "core/stt/model_source.h"
#include "os/dirs.h"

namespace vorlane::stt {
namespace fs = std::filesystem;

bool is_complete_model_dir(const fs::path& dir) {
  for (std::string_view name : MODEL_FILES) {
    std::error_code ec;
    fs::path file = dir / name;
    if (!fs::is_regular_file(file, ec) || ec) return false;
    auto size = fs::file_size(file, ec);
    if (ec || size <= 1024) return false;
  }
  return true;
}

std::optional<fs::path> override_model_dir() {
  const char* raw = std::getenv("VORLANE_PARAKEET_MODEL_DIR");
  if (!raw || !base::is_valid_utf8(raw)) return std::nullopt;
  std::string_view trimmed = base::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  return fs::path(std::string(trimmed));
}

std::vector<fs::path> bundled_candidates(const std::optional<fs::path>& bundled) {
  std::vector<fs::path> out;
  if (bundled) {
    out.push_back(*bundled);
    out.push_back(*bundled / kModelFolderName);
    out.push_back(*bundled / "resources" / kModelFolderName);
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) out.push_back(cwd / "resources" / kModelFolderName);
  return out;
}

std::optional<UserModelDir> user_model_dir() {
  if (auto dir = override_model_dir()) return UserModelDir{*dir, false};
  auto data = os::user_data_dir();
  if (!data) data = os::user_config_dir();
  if (!data) return std::nullopt;
  return UserModelDir{*data / "Vorlane" / "models" / kModelFolderName, true};
}

}  // namespace vorlane::stt
