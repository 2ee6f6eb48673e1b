// The system credential store: generic password items named by service and account.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace os::keychain {

enum class ErrorKind {
  Unreachable,  // the store cannot be reached at all
  Failed,       // the store answered with a failure
};

struct Error {
  ErrorKind kind;
  std::string text;
  const std::string& message() const { return text; }
};

// The secret of the item, or none when there is no such item.
std::expected<std::optional<std::string>, Error> get(std::string_view service,
                                                     std::string_view account);

// Creates the item or replaces its secret.
std::expected<void, Error> set(std::string_view service, std::string_view account,
                               std::string_view secret);

// Deletes the item; deleting an item that does not exist succeeds.
std::expected<void, Error> remove(std::string_view service, std::string_view account);

}  // namespace os::keychain
