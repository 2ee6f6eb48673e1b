#include "apps/desktop/backend/live/level_poller.h"

#include "base/thread.h"

namespace vorlane::live::engine {

void spawn_level_poller(std::weak_ptr<state::Shared> shared, std::shared_ptr<Ticker> ticker) {
  auto thread = base::spawn_named("vorlane-audio-level", [shared = std::move(shared),
                                                          ticker = std::move(ticker)] {
    for (;;) {
      ticker->sleep_for(kLevelPeriod);
      auto strong = shared.lock();
      if (!strong) return;
      if (auto cell = strong->load_level_source()) {
        strong->subscribers.broadcast(api::Event{api::Event::Level{capture::read_level(*cell)}});
      }
    }
  });
  if (thread) thread->detach();
}

}  // namespace vorlane::live::engine
