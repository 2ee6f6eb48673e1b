// Paste through the pasteboard and a posted Cmd+V, with one delayed restore of what the
// pasteboard held before.
#include "core/paste.h"

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "base/log.h"
#include "os/appkit/pasteboard.h"
#include "os/cg/event.h"
#include "os/cg/key_codes.h"

namespace vorlane::paste {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPauseBeforeKeys{30};
constexpr os::cg::KeyCode kKeyCodeV = os::cg::key::kV;
constexpr const char* kLog = "[paste] ";

struct Nothing {};
using SavedClipboard = std::variant<Nothing, std::string, os::appkit::pasteboard::Image>;

struct PendingRestore {
  SavedClipboard saved;
  std::string pasted;
  Clock::time_point deadline = Clock::time_point::min();
  // Between writing the pasteboard and posting the keys: the restore must not run yet.
  bool in_flight = false;
};

struct State {
  // Guards the pending restore and keeps each read-compare-write of the pasteboard whole.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<PendingRestore> pending;
  bool thread_running = false;
  std::shared_ptr<base::Clock> clock = base::system_clock();
};

// Shared with the restore thread, which may outlive the process's statics.
std::shared_ptr<State> state() {
  static auto s = std::make_shared<State>();
  return s;
}

// min(L / 4, 2000) + 800 ms for L bytes.
milliseconds restore_delay(std::string_view text) {
  return milliseconds(std::min<size_t>(text.size() / 4, 2000) + 800);
}

SavedClipboard save_current(const os::appkit::pasteboard::Pasteboard& board,
                            std::expected<std::string, os::appkit::pasteboard::Error> text) {
  if (text) return std::move(*text);
  if (auto image = board.read_image()) return std::move(*image);
  return Nothing{};
}

std::expected<void, std::string> restore_clipboard(const SavedClipboard& saved,
                                                   std::string_view pasted) {
  auto board = os::appkit::pasteboard::general();
  if (!board) {
    return std::unexpected(fmt::format("Failed to create clipboard: {}", board.error().message()));
  }
  auto current = board->read_text();
  if (!current) {
    if (board->read_image()) {
      base::log_line(kLog, "Clipboard holds non-text content; skipping restore");
    } else {
      base::log_line(kLog, "Clipboard no longer holds our text; skipping restore");
    }
    return {};
  }
  if (*current != pasted) {
    base::log_line(kLog, "Clipboard text changed by user; skipping restore");
    return {};
  }
  if (auto* text = std::get_if<std::string>(&saved)) {
    if (auto ok = board->write_text(*text); !ok) {
      return std::unexpected(fmt::format("Failed to restore text: {}", ok.error().message()));
    }
  } else if (auto* image = std::get_if<os::appkit::pasteboard::Image>(&saved)) {
    if (auto ok = board->write_image(*image); !ok) {
      return std::unexpected(fmt::format("Failed to restore image: {}", ok.error().message()));
    }
  }
  return {};
}

// The restore thread: waits until the pending restore's deadline, which later pastes may push
// back, then restores once and ends.
void run_restore(std::shared_ptr<State> s, std::shared_ptr<base::Clock> clock) {
  std::unique_lock lock(s->mutex);
  while (true) {
    s->changed.wait(lock, [&] { return !s->pending || !s->pending->in_flight; });
    if (!s->pending) break;
    auto now = clock->now();
    if (now >= s->pending->deadline) {
      auto restored = restore_clipboard(s->pending->saved, s->pending->pasted);
      s->pending.reset();
      if (!restored) base::log(kLog, "Failed to restore clipboard: {}", restored.error());
      break;
    }
    auto remaining = std::chrono::ceil<milliseconds>(s->pending->deadline - now);
    lock.unlock();
    clock->sleep_for(remaining);
    lock.lock();
  }
  s->thread_running = false;
  s->changed.notify_all();
}

// After a failure past the pasteboard write: the text stays, nothing is restored.
std::unexpected<std::string> abandon(State& s, std::string message) {
  std::lock_guard lock(s.mutex);
  s.pending.reset();
  s.changed.notify_all();
  return std::unexpected(std::move(message));
}

std::expected<void, std::string> schedule_restore(const std::shared_ptr<State>& s,
                                                  milliseconds delay) {
  std::lock_guard lock(s->mutex);
  PendingRestore& pending = *s->pending;
  // Never earlier than a deadline already set: the sleeping thread only wakes at its own.
  pending.deadline = std::max(pending.deadline, s->clock->now() + delay);
  pending.in_flight = false;
  s->changed.notify_all();
  if (s->thread_running) return {};
  s->thread_running = true;
  auto started = s->clock->spawn({}, [s, clock = s->clock] { run_restore(s, clock); });
  if (!started) {
    s->thread_running = false;
    s->pending.reset();
    s->changed.notify_all();
    return std::unexpected(fmt::format("Failed to start clipboard restore: {}", started.error()));
  }
  return {};
}

std::optional<std::string> post_key(const os::cg::EventSource& source, bool key_down) {
  auto event = os::cg::event_create_keyboard_event(&source, kKeyCodeV, key_down);
  if (!event) return key_down ? "Failed to create keydown event" : "Failed to create keyup event";
  os::cg::event_set_flags(*event, os::cg::kEventFlagMaskCommand);
  os::cg::event_post(os::cg::EventTapLocation::Hid, *event);
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> paste_text(std::string_view text) {
  auto board = os::appkit::pasteboard::general();
  if (!board) {
    return std::unexpected(fmt::format("Failed to access clipboard: {}", board.error().message()));
  }
  auto s = state();
  {
    std::unique_lock lock(s->mutex);
    s->changed.wait(lock, [&] { return !s->pending || !s->pending->in_flight; });
    auto current = board->read_text();
    // Still our earlier text: keep what was saved before it. Anything else is the user's.
    bool ours = s->pending && current && *current == s->pending->pasted;
    SavedClipboard saved = ours ? SavedClipboard{} : save_current(*board, std::move(current));
    if (auto written = board->write_text(text); !written) {
      return std::unexpected(fmt::format("Failed to set clipboard: {}", written.error().message()));
    }
    if (!s->pending) s->pending.emplace();
    if (!ours) s->pending->saved = std::move(saved);
    s->pending->pasted = std::string(text);
    s->pending->in_flight = true;
  }

  std::this_thread::sleep_for(kPauseBeforeKeys);

  auto source = os::cg::event_source_create(os::cg::EventSourceStateId::HidSystemState);
  if (!source) return abandon(*s, "Failed to create event source");
  if (auto failed = post_key(*source, true)) return abandon(*s, std::move(*failed));
  if (auto failed = post_key(*source, false)) return abandon(*s, std::move(*failed));

  return schedule_restore(s, restore_delay(text));
}

void set_restore_clock(std::shared_ptr<base::Clock> clock) {
  if (!clock) clock = base::system_clock();
  auto s = state();
  std::lock_guard lock(s->mutex);
  s->clock = std::move(clock);
}

bool wait_for_restore(milliseconds timeout) {
  auto s = state();
  std::unique_lock lock(s->mutex);
  return s->changed.wait_for(lock, timeout, [&] { return !s->pending && !s->thread_running; });
}

}  // namespace vorlane::paste
