// Start at login for the backend, over the platform's launch-agent registration.
#pragma once

#include <memory>

#include "apps/desktop/backend/live/autostart.h"
#include "apps/desktop/platform/autostart.h"

namespace vorlane::app {

class AutostartAdapter final : public live::Autostart {
 public:
  explicit AutostartAdapter(std::unique_ptr<autostart::Autostart> inner)
      : inner_(std::move(inner)) {}
  std::expected<bool, std::string> is_enabled() const override { return inner_->is_enabled(); }
  std::expected<void, std::string> set_enabled(bool enabled) const override {
    return inner_->set_enabled(enabled);
  }

 private:
  std::unique_ptr<autostart::Autostart> inner_;
};

// The adapter over SystemAutostart; a NoopAutostart that starts off when that cannot be made.
std::shared_ptr<const live::Autostart> make_autostart();

}  // namespace vorlane::app
