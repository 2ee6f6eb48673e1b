// The audio recorder as applications hold it: a handle on its shared state. Headless runs record
// from a simulated microphone on the thread's virtual clock; views bind its level.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quon/recorder/shared.h"

namespace quon::recorder {

class Recorder {
 public:
  // Starts recording from the simulated microphone, registered on the calling thread; on the
  // thread's virtual clock unless told to use real time.
  static Recorder simulated(SimulatedMic mic, bool virtual_clock = true);

  Status status() const;
  std::string message() const;
  double elapsed() const;
  // The saved file and its seconds, once the recording ended with one.
  std::optional<std::pair<std::filesystem::path, double>> result() const;
  Levels levels() const { return shared_->levels(); }
  float level() const { return shared_->level_value(); }
  const std::shared_ptr<element::live::Source>& level_source() const { return shared_->level; }
  // Called on the recorder's thread once for each status change.
  void on_change(std::function<void()> callback);
  // Recording and Paused move between each other; the clock stops while paused.
  void pause();
  void resume();

  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  explicit Recorder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void set_status(Status status);
  std::shared_ptr<Shared> shared_;
};

}  // namespace quon::recorder
