// Start at login as the backend reaches it: an interface the desktop implements over the
// platform's registration, and an in-memory switch for when that cannot be set up.
#pragma once

#include <atomic>
#include <expected>
#include <string>

namespace vorlane::live {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<bool, std::string> is_enabled() const = 0;
  virtual std::expected<void, std::string> set_enabled(bool enabled) const = 0;
};

class NoopAutostart final : public Autostart {
 public:
  explicit NoopAutostart(bool enabled = false) : enabled_(enabled) {}
  std::expected<bool, std::string> is_enabled() const override { return enabled_.load(); }
  std::expected<void, std::string> set_enabled(bool enabled) const override {
    enabled_.store(enabled);
    return {};
  }

 private:
  mutable std::atomic<bool> enabled_;
};

}  // namespace vorlane::live
