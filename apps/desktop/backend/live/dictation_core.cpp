// The engine thread's engine: the dictation engine itself behind the thread's interface.
#include "apps/desktop/backend/live/engine_core.h"

namespace vorlane::live {
namespace {

class DictationCore final : public EngineCore {
 public:
  explicit DictationCore(DictationEngine engine) : engine_(std::move(engine)) {}
  Outcome apply_config(config::Config c) override { return engine_.apply_config(std::move(c)); }
  Outcome handle_hotkey_press() override { return engine_.handle_hotkey_press(); }
  Outcome handle_hotkey_release() override { return engine_.handle_hotkey_release(); }
  Outcome handle_hotkey_toggle() override { return engine_.handle_hotkey_toggle(); }
  bool poll_job() override { return engine_.poll_job(); }
  api::EngineSnapshot snapshot() const override { return engine_.snapshot(); }
  std::shared_ptr<capture::LevelCell> level_source() const override {
    return engine_.level_source();
  }

 private:
  DictationEngine engine_;
};

}  // namespace

EngineFactory dictation_engine_factory(EngineHooks hooks) {
  return [hooks = std::move(hooks)](config::Config c, std::shared_ptr<stt::ParakeetStt> stt)
             -> std::expected<std::unique_ptr<EngineCore>, std::string> {
    auto engine = DictationEngine::create(std::move(c), std::move(stt), hooks);
    if (!engine) return std::unexpected(engine.error());
    return std::make_unique<DictationCore>(std::move(*engine));
  };
}

}  // namespace vorlane::live
