// The application's side of self-updates: the live and headless update services, the
// background checker, the two user requests, and the live backend's construction.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "apps/desktop/backend/live/live_backend.h"
#include "apps/desktop/shell/services.h"
#include "apps/desktop/updater/updater.h"
#include "base/clock.h"

namespace vorlane::shell {

using updater::kAppVersion;
inline constexpr std::string_view kNoUpdateFound =
    "Nenhuma atualização foi encontrada. Verifique de novo.";

// Where install downloads: a per-user folder closed to others; the download makes a fresh
// folder of its own inside it.
using WorkRoot = std::function<std::expected<std::filesystem::path, std::string>()>;

class HttpUpdates final : public Updates {
 public:
  explicit HttpUpdates(updater::Updater updater, WorkRoot work_root = {});

  Result<std::optional<UpdateInfo>> check() const override;
  Result<void> install(const InstallProgress& progress) const override;

 private:
  updater::Updater updater_;
  WorkRoot work_root_;
  mutable std::mutex pending_mutex_;
  mutable std::optional<updater::AvailableUpdate> pending_;
};

class MockUpdates final : public Updates {
 public:
  Result<std::optional<UpdateInfo>> check() const override;
  Result<void> install(const InstallProgress& progress) const override;

  void set_available(std::optional<UpdateInfo> info) const;
  bool installed() const;

 private:
  mutable std::mutex mutex_;
  mutable std::optional<UpdateInfo> available_;
  mutable bool installed_ = false;
};

// An HttpUpdates over the build's updater.
std::shared_ptr<const Updates> make_updates();

// The live backend with the application's model folder, version and start-at-login switch;
// statistics queued by an earlier run are sent.
std::shared_ptr<live::LiveBackend> make_live_backend();

namespace updates {

inline constexpr std::chrono::seconds kFirstCheckDelay{20};
inline constexpr std::chrono::seconds kCheckPeriod{43'200};
inline constexpr std::chrono::milliseconds kProgressPeriod{100};

// The "vorlane-update-check" thread: a check 20 s after start, then every twelve hours, each
// sent as a CheckResult that is not manual. It stops and is joined when this goes away.
class BackgroundChecks {
 public:
  BackgroundChecks() = default;
  BackgroundChecks(BackgroundChecks&&) noexcept = default;
  BackgroundChecks& operator=(BackgroundChecks&&) noexcept;
  ~BackgroundChecks();
  bool running() const { return thread_.joinable(); }

 private:
  friend BackgroundChecks start_background_checks(const Services&, std::shared_ptr<base::Clock>);
  void stop();
  std::optional<base::Sender<base::StopSignal>> stop_;
  std::thread thread_;
};

// None in a headless run.
BackgroundChecks start_background_checks(const Services& services,
                                         std::shared_ptr<base::Clock> clock = {});

void check(const Services& services, bool manual);
// Progress at most every 100 ms, the first and the completing call always; then Installed or
// InstallFailed.
void install(const Services& services, std::shared_ptr<base::Clock> clock = {});

// Whether a progress call at `now` is reported, given the last report.
bool progress_due(std::chrono::steady_clock::time_point last,
                  std::chrono::steady_clock::time_point now, uint64_t downloaded,
                  std::optional<uint64_t> total);

}  // namespace updates
}  // namespace vorlane::shell
