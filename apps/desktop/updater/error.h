// The self-updater's one failure type; message() is the Portuguese text shown to the user.
#pragma once

#include <string>
#include <utility>

namespace vorlane::updater {

class Error {
 public:
  enum class Kind {
    Network,
    BadResponse,
    NotHttps,
    TooLarge,
    BadSignature,
    Disk,
    Message,
    Install
  };

  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static Error network(std::string m) { return {Kind::Network, std::move(m)}; }
  static Error bad_response(std::string m) { return {Kind::BadResponse, std::move(m)}; }
  static Error not_https(std::string address) { return {Kind::NotHttps, std::move(address)}; }
  static Error too_large() { return {Kind::TooLarge, {}}; }
  static Error bad_signature(std::string m) { return {Kind::BadSignature, std::move(m)}; }
  static Error disk(std::string m) { return {Kind::Disk, std::move(m)}; }
  static Error message_only(std::string m) { return {Kind::Message, std::move(m)}; }
  static Error install(std::string m) { return {Kind::Install, std::move(m)}; }
  // An HTTP answer with an error status (400 and above).
  static Error http_status(long status);

  Kind kind() const { return kind_; }
  // What the value carries: a message, the refused address, or a diagnostic detail.
  const std::string& detail() const { return detail_; }
  // The display text.
  std::string message() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace vorlane::updater
