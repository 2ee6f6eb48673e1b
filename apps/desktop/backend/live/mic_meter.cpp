#include "apps/desktop/backend/live/mic_meter.h"

#include <fmt/core.h>

#include <bit>

#include "base/thread.h"
#include "base/unicode.h"

namespace vorlane::live::mic_meter {
namespace {

using ReadyResult = std::expected<void, std::string>;

std::shared_ptr<capture::LevelCell> new_cell() {
  return std::make_shared<capture::LevelCell>(std::bit_cast<uint32_t>(0.0f));
}

void store(capture::LevelCell& cell, float value) {
  cell.store(std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
}

}  // namespace

Meter::Meter(MeterOptions options)
    : open_(options.open ? std::move(options.open) : OpenCapture(capture::start_capture)),
      clock_(options.clock ? std::move(options.clock) : base::system_clock()),
      ready_wait_(options.ready_wait),
      level_(new_cell()) {}

void Meter::stop_locked() {
  if (auto stop = std::exchange(stop_, std::nullopt)) (void)stop->try_send(StopSignal{});
  // A fresh cell rather than 0.0 in the old one: the stopped thread may copy one more level
  // into its cell before it sees the message.
  level_ = new_cell();
}

void Meter::stop() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

float Meter::level() const {
  std::lock_guard lock(mutex_);
  return capture::read_level(*level_);
}

std::expected<void, std::string> Meter::start(std::optional<std::string> device) {
  {
    std::lock_guard lock(mutex_);
    stop_locked();
  }
  auto cell = new_cell();
  auto [stop_tx, stop_rx] = base::channel<StopSignal>();
  auto [ready_tx, ready_rx] = base::oneshot<ReadyResult>();
  if (device) {
    std::string trimmed(base::trim(*device));
    device = trimmed.empty() ? std::nullopt : std::optional(std::move(trimmed));
  }

  // The thread owns its ends; std::function needs a copyable body, hence the shared holder.
  struct Owned {
    base::OneshotSender<ReadyResult> ready;
    base::Receiver<StopSignal> stop;
  };
  auto owned = std::make_shared<Owned>(Owned{std::move(ready_tx), std::move(stop_rx)});
  auto thread =
      clock_->spawn("vorlane-mic-meter", [owned, device, cell, open = open_, clock = clock_] {
        auto capture = open(device, kMeterCaptureLimit);
        if (!capture) {
          (void)std::move(owned->ready)
              .send(std::unexpected(
                  fmt::format("Não foi possível abrir o microfone: {}", capture.error())));
          return;
        }
        std::shared_ptr<capture::LevelCell> source = capture->level_cell();
        (void)std::move(owned->ready).send(ReadyResult{});
        do {
          store(*cell, capture::read_level(*source));
        } while (!clock->wait_for_stop(owned->stop, kCopyPeriod));
        std::move(*capture).stop();
        store(*cell, 0.0f);
      });
  if (!thread) {
    return std::unexpected(fmt::format("Não foi possível abrir o microfone: {}", thread.error()));
  }

  // On every failure stop_tx is dropped here, so a late meter stops at its first check.
  auto ready = ready_rx.recv_timeout(ready_wait_);
  if (ready.status == base::RecvStatus::Value) {
    if (!*ready.value) return std::unexpected(ready.value->error());
    std::lock_guard lock(mutex_);
    stop_ = std::move(stop_tx);
    level_ = cell;
    return {};
  }
  return std::unexpected(std::string("Tempo esgotado ao abrir o microfone."));
}

}  // namespace vorlane::live::mic_meter
