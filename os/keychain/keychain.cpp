// The credential store held in the simulated desktop: an in-memory map of items with
// failure injection, cleared by os::sim::reset().
#include "os/keychain/keychain.h"

#include <map>
#include <mutex>
#include <utility>

#include "os/sim/keychain.h"
#include "os/sim/sim.h"

namespace os::keychain {
namespace {

using Key = std::pair<std::string, std::string>;

struct Store {
  std::mutex mutex;
  std::map<Key, std::string> items;
  bool unreachable = false;
  std::map<os::sim::keychain::Op, std::string> pending_failures;

  void clear() {
    items.clear();
    unreachable = false;
    pending_failures.clear();
  }
};

Store& store() {
  static Store s;
  return s;
}

const os::sim::OnReset reset_keychain([] {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.clear();
});

// Called with the lock held: the injected failure of this operation, if any.
std::optional<Error> injected(Store& s, os::sim::keychain::Op op) {
  if (s.unreachable) return Error{ErrorKind::Unreachable, "credential store is not reachable"};
  auto it = s.pending_failures.find(op);
  if (it == s.pending_failures.end()) return std::nullopt;
  Error e{ErrorKind::Failed, std::move(it->second)};
  s.pending_failures.erase(it);
  return e;
}

}  // namespace

std::expected<std::optional<std::string>, Error> get(std::string_view service,
                                                     std::string_view account) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (auto e = injected(s, os::sim::keychain::Op::Get)) return std::unexpected(std::move(*e));
  auto it = s.items.find(Key(service, account));
  if (it == s.items.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, Error> set(std::string_view service, std::string_view account,
                               std::string_view secret) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (auto e = injected(s, os::sim::keychain::Op::Set)) return std::unexpected(std::move(*e));
  s.items[Key(service, account)] = std::string(secret);
  return {};
}

std::expected<void, Error> remove(std::string_view service, std::string_view account) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  if (auto e = injected(s, os::sim::keychain::Op::Remove)) return std::unexpected(std::move(*e));
  s.items.erase(Key(service, account));
  return {};
}

}  // namespace os::keychain

namespace os::sim::keychain {

using os::keychain::Key;
using os::keychain::store;

void set_unreachable(bool unreachable) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.unreachable = unreachable;
}

void fail_next(Op op, std::string text) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.pending_failures[op] = std::move(text);
}

std::optional<std::string> peek(std::string_view service, std::string_view account) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  auto it = s.items.find(Key(service, account));
  if (it == s.items.end()) return std::nullopt;
  return it->second;
}

size_t item_count() {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  return s.items.size();
}

}  // namespace os::sim::keychain
