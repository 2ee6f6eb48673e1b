// A sheet the process shows one at a time (the file panel) and its completion: a
// second one opened while the first is up answers the first with none; completions run
// outside the lock, since they may open the next one.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace os::appkit {

template <class Shown>
class OneOpen {
 public:
  using Done = std::function<void(std::optional<std::string>)>;

  void open(Shown shown, Done done) {
    if (std::optional<Open> earlier = take(); earlier && earlier->done) earlier->done(std::nullopt);
    std::lock_guard lock(mutex_);
    open_ = Open{std::move(shown), std::move(done)};
  }
  // Drops the open one without calling its completion.
  void close() { (void)take(); }

  std::optional<Shown> shown() const {
    std::lock_guard lock(mutex_);
    if (!open_) return std::nullopt;
    return open_->shown;
  }

  // Completes the open one with `answer` when `accepts` takes it for what is shown; false
  // when none is open or the answer is refused (it then stays open).
  template <class Accepts>
  bool complete(std::optional<std::string> answer, Accepts accepts) {
    std::optional<Open> open;
    {
      std::lock_guard lock(mutex_);
      if (!open_ || !accepts(open_->shown)) return false;
      open = std::exchange(open_, std::nullopt);
    }
    if (open->done) open->done(std::move(answer));
    return true;
  }

 private:
  struct Open {
    Shown shown;
    Done done;
  };
  std::optional<Open> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(open_, std::nullopt);
  }

  mutable std::mutex mutex_;
  std::optional<Open> open_;
};

}  // namespace os::appkit
