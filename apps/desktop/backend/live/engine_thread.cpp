#include "apps/desktop/backend/live/engine_thread.h"

#include <fmt/core.h>

#include "base/log.h"
#include "base/thread.h"

namespace vorlane::live::engine {
namespace {

constexpr std::string_view kLog = "[vorlane] ";

class EngineThread {
 public:
  EngineThread(std::shared_ptr<state::Shared> shared, config::Config settings,
               std::shared_ptr<stt::ParakeetStt> stt, EngineFactory factory)
      : shared_(std::move(shared)),
        settings_(std::move(settings)),
        stt_(std::move(stt)),
        factory_(std::move(factory)) {}

  void run(base::Receiver<EngineCommand>& commands) {
    last_history_id_ = newest_history_id();
    if (auto built = factory_(settings_, stt_)) {
      engine_ = std::move(*built);
      set_level_source();
      publish(engine_->snapshot());
    } else {
      publish(snapshot_from_settings(settings_, fmt::format("Startup failed: {}", built.error())));
    }
    shared_->engine_started = true;

    for (;;) {
      auto wait = engine_ && engine_->snapshot().is_processing ? kJobWait : kIdleWait;
      auto received = commands.recv_timeout(wait);
      if (received.status == base::RecvStatus::Closed) break;
      if (received.status == base::RecvStatus::Timeout) {
        if (engine_ && engine_->poll_job()) publish_engine();
        continue;
      }
      std::visit([this](auto& c) { handle(c); }, received.value->value);
    }
    engine_.reset();  // closes the engine's microphone streams
  }

 private:
  void handle(EngineCommand::Toggle&) { hotkey(&EngineCore::handle_hotkey_toggle); }
  void handle(EngineCommand::Press&) { hotkey(&EngineCore::handle_hotkey_press); }
  void handle(EngineCommand::Release&) { hotkey(&EngineCore::handle_hotkey_release); }

  void hotkey(EngineCore::Outcome (EngineCore::*op)()) {
    if (!engine_) {
      shared_->store_level_source(nullptr);
      publish(shared_->load_snapshot());
      return;
    }
    if (auto outcome = ((*engine_).*op)(); !outcome) base::log(kLog, "{}", outcome.error());
    publish_engine();
  }

  void handle(EngineCommand::Apply& apply) {
    // A save that gave up waiting has already undone its file, hotkey and start-at-login
    // changes; applying its settings now would leave the engine disagreeing with them.
    if (apply.reply.receiver_gone()) {
      base::log(kLog, "Skipped a settings change whose save had already given up waiting");
      return;
    }
    EngineCore::Outcome result;
    std::optional<config::Config> previous;
    if (engine_) {
      if (engine_->poll_job()) publish_engine();
      result = engine_->apply_config(apply.config);
      if (result) previous = std::exchange(settings_, apply.config);
    } else if (auto built = factory_(apply.config, stt_)) {
      engine_ = std::move(*built);
      previous = std::exchange(settings_, apply.config);
      result = engine_->snapshot();
    } else {
      result = std::unexpected(built.error());
    }
    set_level_source();

    if (result) {
      publish(*result);
    } else {
      // Without an engine the refused settings are not in force (the save undoes them), so the
      // snapshot keeps the settings the thread still holds.
      publish(engine_ ? engine_->snapshot() : snapshot_from_settings(settings_, result.error()));
    }
    if (!std::move(apply.reply).send(result) && previous && engine_) {
      // The caller timed out while this change was being applied: put the engine back.
      settings_ = *previous;
      if (auto undone = engine_->apply_config(*previous)) {
        set_level_source();
        publish(*undone);
      } else {
        base::log(kLog, "Failed to undo a settings change that came too late: {}", undone.error());
      }
    }
  }

  void publish_engine() {
    set_level_source();
    publish(engine_->snapshot());
  }

  void set_level_source() {
    shared_->store_level_source(engine_ ? engine_->level_source() : nullptr);
  }

  void publish(const api::EngineSnapshot& snapshot) {
    bool history_changed = false;
    if (was_processing_ && !snapshot.is_processing) {
      auto newest = newest_history_id();
      history_changed = newest && newest != last_history_id_;
      last_history_id_ = std::move(newest);
    }
    was_processing_ = snapshot.is_processing;
    shared_->publish(snapshot);
    if (history_changed) shared_->subscribers.broadcast(api::Event{api::Event::HistoryChanged{}});
  }

  std::shared_ptr<state::Shared> shared_;
  config::Config settings_;
  std::shared_ptr<stt::ParakeetStt> stt_;
  EngineFactory factory_;
  std::unique_ptr<EngineCore> engine_;
  std::optional<std::string> last_history_id_;
  bool was_processing_ = false;
};

}  // namespace

bool spawn_engine_thread(std::shared_ptr<state::Shared> shared,
                         base::Receiver<EngineCommand> commands, config::Config settings,
                         std::shared_ptr<stt::ParakeetStt> stt, EngineFactory factory) {
  auto owned = std::make_shared<base::Receiver<EngineCommand>>(std::move(commands));
  auto thread = base::spawn_named(
      "vorlane-engine", [owned, shared = std::move(shared), settings = std::move(settings),
                         stt = std::move(stt), factory = std::move(factory)]() mutable {
        EngineThread(std::move(shared), std::move(settings), std::move(stt), std::move(factory))
            .run(*owned);
      });
  if (!thread) return false;
  thread->detach();
  return true;
}

}  // namespace vorlane::live::engine
