// The state shared by the live backend, its engine thread and the level poller.
#pragma once

#include <memory>
#include <mutex>

#include "apps/desktop/backend/api.h"
#include "apps/desktop/backend/subscribers.h"
#include "core/audio/capture.h"

namespace vorlane::live::state {

inline constexpr size_t kSubscriberCapacity = 512;

struct Shared {
  explicit Shared(api::EngineSnapshot first) : snapshot(std::move(first)) {}

  api::EngineSnapshot load_snapshot() const {
    std::lock_guard lock(snapshot_mutex);
    return snapshot;
  }
  void store_snapshot(const api::EngineSnapshot& s) {
    std::lock_guard lock(snapshot_mutex);
    snapshot = s;
  }
  std::shared_ptr<capture::LevelCell> load_level_source() const {
    std::lock_guard lock(level_mutex);
    return level_source;
  }
  void store_level_source(std::shared_ptr<capture::LevelCell> cell) {
    std::lock_guard lock(level_mutex);
    level_source = std::move(cell);
  }

  mutable std::mutex snapshot_mutex;
  api::EngineSnapshot snapshot;
  api::Subscribers subscribers{kSubscriberCapacity};
  mutable std::mutex level_mutex;
  std::shared_ptr<capture::LevelCell> level_source;
};

}  // namespace vorlane::live::state
