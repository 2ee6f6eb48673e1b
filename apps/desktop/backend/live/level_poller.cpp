#include "apps/desktop/backend/live/level_poller.h"

namespace vorlane::live::engine {

void spawn_level_poller(std::weak_ptr<state::Shared> shared, std::shared_ptr<base::Clock> clock) {
  (void)clock->spawn("vorlane-audio-level", [shared = std::move(shared), clock] {
    for (;;) {
      clock->sleep_for(kLevelPeriod);
      auto strong = shared.lock();
      if (!strong) return;
      if (auto cell = strong->load_level_source()) {
        strong->subscribers.broadcast(api::Event{api::Event::Level{capture::read_level(*cell)}});
      }
    }
  });
}

}  // namespace vorlane::live::engine
