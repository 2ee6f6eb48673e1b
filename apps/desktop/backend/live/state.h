// The state shared by the live backend, its engine thread and the level poller.
#pragma once

#include <atomic>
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
  // Stores the snapshot and sends it to every subscriber as one step, so that subscribers get
  // the snapshots of the engine thread and of a settings save in the order they were stored.
  void publish(const api::EngineSnapshot& s) {
    publish_from_stored([&](const api::EngineSnapshot&) { return s; });
  }
  // The same with a snapshot made from the one stored at this moment; gives what was stored.
  template <typename Make>
  api::EngineSnapshot publish_from_stored(Make&& make) {
    std::lock_guard order(publish_mutex);
    api::EngineSnapshot s = make(load_snapshot());
    store_snapshot(s);
    subscribers.broadcast(api::Event{api::Event::Snapshot{s}});
    return s;
  }
  std::shared_ptr<capture::LevelCell> load_level_source() const {
    std::lock_guard lock(level_mutex);
    return level_source;
  }
  void store_level_source(std::shared_ptr<capture::LevelCell> cell) {
    std::lock_guard lock(level_mutex);
    level_source = std::move(cell);
  }

  std::mutex publish_mutex;  // taken before, never while holding, the locks below
  mutable std::mutex snapshot_mutex;
  api::EngineSnapshot snapshot;
  api::Subscribers subscribers{kSubscriberCapacity};
  mutable std::mutex level_mutex;
  std::shared_ptr<capture::LevelCell> level_source;
  // Set once the engine thread has built the engine or published why it could not.
  std::atomic<bool> engine_started{false};
};

}  // namespace vorlane::live::state
