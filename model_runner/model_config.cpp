#include "model_runner/model_config.h"

namespace vorlane::model_runner {

std::expected<std::unique_ptr<Session>, Error> ModelConfig::build_session(
    const std::filesystem::path& file) const {
  auto builder = SessionBuilder::create();
  if (!builder) return std::unexpected(builder.error());
  if (auto ok = builder->set_optimization_level_all(); !ok) return std::unexpected(ok.error());
  if (auto ok = builder->set_intra_threads(intra_threads); !ok) return std::unexpected(ok.error());
  if (auto ok = builder->set_inter_threads(inter_threads); !ok) return std::unexpected(ok.error());
  if (configure && *configure) {
    auto changed = (*configure)(std::move(*builder));
    if (!changed) return std::unexpected(changed.error());
    return changed->commit_from_file(file);
  }
  return builder->commit_from_file(file);
}

}  // namespace vorlane::model_runner
