// The simulated credential store: failure injection and a look at what it holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os::sim::keychain {

enum class Op { Get, Set, Remove };

// While unreachable, every operation fails with ErrorKind::Unreachable.
void set_unreachable(bool unreachable);

// The next call of `op` fails with ErrorKind::Failed and this text (once).
void fail_next(Op op, std::string text);

// The stored secret without going through the failure injection.
std::optional<std::string> peek(std::string_view service, std::string_view account);

size_t item_count();

}  // namespace os::sim::keychain
