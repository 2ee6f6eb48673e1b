#include "apps/desktop/shell/updates.h"

#include <system_error>

#include "apps/desktop/shell/platform.h"
#include "base/log.h"
#include "base/thread.h"
#include "os/temp_dir.h"

namespace vorlane::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWorkPrefix = "vorlane-update";

// Folders of earlier installs left behind (a crash mid-download); the root is ours alone.
void remove_stale_downloads(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(kWorkPrefix)) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace

HttpUpdates::HttpUpdates(updater::Updater updater, WorkRoot work_root)
    : updater_(std::move(updater)), work_root_(std::move(work_root)) {
  if (!work_root_) work_root_ = [] { return os::user_temp_dir(); };
}

Result<std::optional<UpdateInfo>> HttpUpdates::check() const {
  auto found = updater_.check();
  if (!found) return std::unexpected(found.error().message());
  std::optional<UpdateInfo> info;
  if (*found) info = UpdateInfo{(*found)->version, (*found)->notes};
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(*found);
  return info;
}

Result<void> HttpUpdates::install(const InstallProgress& progress) const {
  std::optional<updater::AvailableUpdate> update;
  {
    std::lock_guard lock(pending_mutex_);
    update = pending_;
  }
  if (!update) return std::unexpected(std::string(kNoUpdateFound));

  // Not a fixed name in the shared temporary folder: another user could make it first or
  // swap the archive between its signature check and the install.
  auto root = work_root_();
  if (!root) return std::unexpected(updater::Error::disk(root.error()).message());
  remove_stale_downloads(*root);

  auto archive = updater_.download(*update, *root, progress);
  if (!archive) return std::unexpected(archive.error().message());
  auto installed = updater_.install(*archive);
  std::error_code ignored;
  fs::remove_all(archive->parent_path(), ignored);
  if (!installed) return std::unexpected(installed.error().message());
  return {};
}

Result<std::optional<UpdateInfo>> MockUpdates::check() const {
  std::lock_guard lock(mutex_);
  return available_;
}

Result<void> MockUpdates::install(const InstallProgress& progress) const {
  if (progress) {
    progress(50, 100);
    progress(100, 100);
  }
  std::lock_guard lock(mutex_);
  installed_ = true;
  return {};
}

void MockUpdates::set_available(std::optional<UpdateInfo> info) const {
  std::lock_guard lock(mutex_);
  available_ = std::move(info);
}

bool MockUpdates::installed() const {
  std::lock_guard lock(mutex_);
  return installed_;
}

std::shared_ptr<const Updates> make_updates() {
  return std::make_shared<HttpUpdates>(updater::Updater());
}

std::shared_ptr<live::LiveBackend> make_live_backend() {
  auto backend = live::LiveBackend::with_options({.app_model_dir = platform::bundled_model_dir(),
                                                  .app_version = std::string(kAppVersion),
                                                  .autostart = platform::make_autostart()});
  backend->flush_telemetry();
  return backend;
}

namespace updates {

bool progress_due(std::chrono::steady_clock::time_point last,
                  std::chrono::steady_clock::time_point now, uint64_t downloaded,
                  std::optional<uint64_t> total) {
  return now - last >= kProgressPeriod || (total && *total == downloaded);
}

BackgroundChecks& BackgroundChecks::operator=(BackgroundChecks&& other) noexcept {
  if (this != &other) {
    stop();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

BackgroundChecks::~BackgroundChecks() {
  stop();
}

void BackgroundChecks::stop() {
  stop_.reset();  // closes the channel the thread waits on
  if (thread_.joinable()) thread_.join();
}

BackgroundChecks start_background_checks(const Services& services,
                                         std::shared_ptr<base::Clock> clock) {
  BackgroundChecks checks;
  if (services.is_inline()) return checks;
  if (!clock) clock = base::system_clock();
  auto [stop_sender, stop_receiver] = base::channel<base::StopSignal>();
  auto stop = std::make_shared<base::Receiver<base::StopSignal>>(std::move(stop_receiver));
  // The sink alone: the checker must not keep the backend alive.
  auto thread = base::spawn_named("vorlane-update-check", [updates = services.updates(),
                                                           sink = services.sink(), clock,
                                                           stop]() mutable {
    if (clock->wait_for_stop(*stop, kFirstCheckDelay)) return;
    while (true) {
      sink.send_and_wake(AppEvent{UpdateEvent{UpdateEvent::CheckResult{updates->check(), false}}});
      if (clock->wait_for_stop(*stop, kCheckPeriod)) return;
    }
  });
  if (!thread) {
    base::log("[vorlane] ", "could not start the update checker: {}", thread.error());
    return checks;
  }
  checks.stop_.emplace(std::move(stop_sender));
  checks.thread_ = std::move(*thread);
  return checks;
}

void check(const Services& services, bool manual) {
  services.spawn([updates = services.updates(), manual] {
    return AppEvent{UpdateEvent{UpdateEvent::CheckResult{updates->check(), manual}}};
  });
}

void install(const Services& services, std::shared_ptr<base::Clock> clock) {
  if (!clock) clock = base::system_clock();
  services.spawn([updates = services.updates(), sink = services.sink(), clock]() mutable {
    auto last = clock->now() - std::chrono::seconds(1);  // the first call always reports
    auto progress = [&](uint64_t downloaded, std::optional<uint64_t> total) {
      auto now = clock->now();
      if (!progress_due(last, now, downloaded, total)) return;
      last = now;
      sink.send_and_wake(AppEvent{UpdateEvent{UpdateEvent::Progress{total, downloaded}}});
    };
    auto installed = updates->install(progress);
    if (!installed) {
      return AppEvent{UpdateEvent{UpdateEvent::InstallFailed{installed.error()}}};
    }
    return AppEvent{UpdateEvent{UpdateEvent::Installed{}}};
  });
}

}  // namespace updates
}  // namespace vorlane::shell
