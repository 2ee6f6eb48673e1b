#include "model_runner/model_config.h"

namespace vorlane::model_runner {

std::expected<std::unique_ptr<Session>, Error> ModelConfig::build_session(
    const std::filesystem::path& file) const {
  auto builder = SessionBuilder::create();
  if (!builder) return std::unexpected(builder.error());
  if (auto ok = builder->set_optimization_level_all(); !ok) return std::unexpected(ok.error());
  if (auto ok = builder->set_intra_threads(intra_threads); !ok) return std::unexpected(ok.error());
  if (auto ok = builder->set_inter_threads(inter_threads); !ok) return std::unexpected(ok.error());
  // Without it a session's pool threads spin on after each run, taking cores from the run that
  // follows at once in the other session: the decoder's first steps after the encoder's run, the
  // next recording's encoder run after the last step.
  if (auto ok = builder->add_config_entry("session.force_spinning_stop", "1"); !ok) {
    return std::unexpected(ok.error());
  }
  if (configure && *configure) {
    auto changed = (*configure)(std::move(*builder));
    if (!changed) return std::unexpected(changed.error());
    return changed->commit_from_file(file);
  }
  return builder->commit_from_file(file);
}

}  // namespace vorlane::model_runner
