// The simulated credential store and the keychain calls it answers.
#include "os/keychain/sim.h"

#include <map>
#include <utility>

#include "base/guarded.h"

namespace os::keychain {
namespace {

using Key = std::pair<std::string, std::string>;

struct Store {
  std::map<Key, std::string> items;
  bool unreachable = false;
  std::map<sim::Op, std::string> pending_failures;
};

base::Guarded<Store>& store() {
  static base::Guarded<Store> s;
  return s;
}

// The injected failure of this operation, if any.
std::optional<Error> injected(Store& s, sim::Op op) {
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
  return store().with([&](Store& s) -> std::expected<std::optional<std::string>, Error> {
    if (auto e = injected(s, sim::Op::Get)) return std::unexpected(std::move(*e));
    auto it = s.items.find(Key(service, account));
    if (it == s.items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  });
}

std::expected<void, Error> set(std::string_view service, std::string_view account,
                               std::string_view secret) {
  return store().with([&](Store& s) -> std::expected<void, Error> {
    if (auto e = injected(s, sim::Op::Set)) return std::unexpected(std::move(*e));
    s.items[Key(service, account)] = std::string(secret);
    return {};
  });
}

std::expected<void, Error> remove(std::string_view service, std::string_view account) {
  return store().with([&](Store& s) -> std::expected<void, Error> {
    if (auto e = injected(s, sim::Op::Remove)) return std::unexpected(std::move(*e));
    s.items.erase(Key(service, account));
    return {};
  });
}

namespace sim {

void reset() {
  store().with([](Store& s) { s = Store{}; });
}

void set_unreachable(bool unreachable) {
  store().with([&](Store& s) { s.unreachable = unreachable; });
}

void fail_next(Op op, std::string text) {
  store().with([&](Store& s) { s.pending_failures[op] = std::move(text); });
}

std::optional<std::string> peek(std::string_view service, std::string_view account) {
  return store().with([&](const Store& s) -> std::optional<std::string> {
    auto it = s.items.find(Key(service, account));
    if (it == s.items.end()) return std::nullopt;
    return it->second;
  });
}

size_t item_count() {
  return store().with([](const Store& s) { return s.items.size(); });
}

}  // namespace sim
}  // namespace os::keychain
