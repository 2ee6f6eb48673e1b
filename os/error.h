// The failure of a platform call: the system's reason as text.
#pragma once

#include <string>
#include <utility>

namespace os {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace os
