// The account as the service reports it for a token.
#pragma once

#include <optional>
#include <string>

namespace vorlane::api {

struct AccountStatus {
  std::optional<std::string> email;
  std::optional<std::string> name;
  bool connected = false;

  static AccountStatus not_connected() { return {}; }
  friend bool operator==(const AccountStatus&, const AccountStatus&) = default;
};

}  // namespace vorlane::api
