// The simulated desktop's credential store: an in-memory map of items with failure injection,
// and a look at what it holds. It answers the keychain layer's calls (sim.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/keychain/keychain.h"

namespace os::keychain::sim {

// Back to an empty, reachable store with no failures pending.
void reset();

enum class Op { Get, Set, Remove };

// While unreachable, every operation fails with ErrorKind::Unreachable.
void set_unreachable(bool unreachable);

// The next call of `op` fails with ErrorKind::Failed and this text (once).
void fail_next(Op op, std::string text);

// The stored secret without going through the failure injection.
std::optional<std::string> peek(std::string_view service, std::string_view account);

size_t item_count();

}  // namespace os::keychain::sim
