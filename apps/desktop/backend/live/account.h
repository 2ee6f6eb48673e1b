// The account client: GET "/auth/me" with the token, and the cache that remembers the last
// answered check so that a network failure does not sign a connected user out.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/backend/account_status.h"

namespace vorlane::live {

using api::AccountStatus;

class AccountApi {
 public:
  virtual ~AccountApi() = default;
  // The token is sent unchanged.
  virtual std::expected<AccountStatus, std::string> me(std::string_view token) const = 0;
};

class HttpAccountApi final : public AccountApi {
 public:
  struct Timeouts {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds total{4000};
  };
  explicit HttpAccountApi(std::string base) : HttpAccountApi(std::move(base), Timeouts()) {}
  HttpAccountApi(std::string base, Timeouts timeouts)
      : base_(std::move(base)), timeouts_(timeouts) {}
  std::expected<AccountStatus, std::string> me(std::string_view token) const override;
  const std::string& base() const { return base_; }

 private:
  std::string base_;
  Timeouts timeouts_;
};

class SharedApi final : public AccountApi {
 public:
  explicit SharedApi(std::shared_ptr<const AccountApi> inner) : inner_(std::move(inner)) {}
  std::expected<AccountStatus, std::string> me(std::string_view token) const override {
    return inner_->me(token);
  }

 private:
  std::shared_ptr<const AccountApi> inner_;
};

class AccountCache {
 public:
  explicit AccountCache(std::unique_ptr<AccountApi> api) : api_(std::move(api)) {}

  // The check with fallback to the remembered outcome for the same token.
  std::expected<AccountStatus, std::string> status(std::string_view token) const;
  // The sign-in gate's check; never fails (false when nothing better is known).
  bool is_connected(std::string_view token, bool refresh) const;
  void remember(std::string_view token, bool connected) const;

  // What is remembered, for tests.
  std::optional<std::pair<std::string, bool>> memory() const;

 private:
  std::unique_ptr<AccountApi> api_;
  mutable std::mutex mutex_;
  mutable std::optional<std::pair<std::string, bool>> memory_;
};

}  // namespace vorlane::live
