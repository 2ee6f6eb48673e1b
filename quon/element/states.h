// The typed view of the application state that handlers receive: an address and a per-type
// table for the state the views are built from, and one for the playground's own state. A
// handler's wrapper recovers its typed reference by comparing 128-bit type identities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/fnv.h"
#include "quon/element/vocabulary.h"

namespace quon::element::states {

struct TypeId {
  uint64_t hi = 0, lo = 0;
  friend bool operator==(const TypeId&, const TypeId&) = default;
};

namespace detail {

template <class T>
constexpr std::string_view spelling() {
  return __PRETTY_FUNCTION__;
}

}  // namespace detail

template <class T>
constexpr TypeId type_id() {
  constexpr std::string_view s = detail::spelling<std::remove_cv_t<T>>();
  // FNV-1a over the compiler's spelling of the type under two offset bases: needs no RTTI.
  return {base::fnv1a64(s), base::fnv1a64(s, 0x6c62272e07bb0142ULL)};
}

struct TypeTable {
  size_t size = 0, align = 0;
  TypeId (*identity)() = nullptr;
};

template <class T>
inline constexpr TypeTable kTypeTable{sizeof(T), alignof(T), [] { return type_id<T>(); }};

template <class Ptr>
struct Erased {
  Ptr addr = nullptr;
  const TypeTable* table = nullptr;
};

// Stops with the fixed message every mismatching wrapper uses.
[[noreturn]] void wrong_state_type();

template <class T, class Ptr>
Ptr pick(const Erased<Ptr>& state, const std::optional<Erased<Ptr>>& playground) {
  constexpr TypeId want = type_id<T>();
  if (state.table->identity() == want) return state.addr;
  if (!playground || playground->table->identity() != want) wrong_state_type();
  return playground->addr;
}

// The state type an application callable is written against: its first parameter, without
// reference and const.
template <class F>
struct first_param : first_param<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class S, class... A>
struct first_param<R (*)(S, A...)> {
  using type = S;
};
template <class R, class S, class... A>
struct first_param<R (*)(S, A...) noexcept> : first_param<R (*)(S, A...)> {};
template <class R, class S, class... A>
struct first_param<R(S, A...)> : first_param<R (*)(S, A...)> {};
template <class R, class C, class S, class... A>
struct first_param<R (C::*)(S, A...) const> : first_param<R (*)(S, A...)> {};
template <class R, class C, class S, class... A>
struct first_param<R (C::*)(S, A...)> : first_param<R (*)(S, A...)> {};
template <class R, class C, class S, class... A>
struct first_param<R (C::*)(S, A...) const noexcept> : first_param<R (*)(S, A...)> {};
template <class R, class C, class S, class... A>
struct first_param<R (C::*)(S, A...) noexcept> : first_param<R (*)(S, A...)> {};

template <class F>
using state_type_of = std::remove_cvref_t<typename first_param<std::remove_cvref_t<F>>::type>;

// A writable view for one handler call; it borrows the runtime's state and is never kept.
struct States {
  Erased<void*> state;
  std::optional<Erased<void*>> playground;

  template <class S>
  static States of(S& app) {
    return {{&app, &kTypeTable<S>}, std::nullopt};
  }
  template <class S, class P>
  static States of(S& app, P& playground) {
    return {{&app, &kTypeTable<S>}, Erased<void*>{&playground, &kTypeTable<P>}};
  }

  // At most two identity queries, no allocation.
  template <class T>
  T& get() const {
    return *static_cast<T*>(pick<T>(state, playground));
  }

  // The wrapper family: turns a callable written against its own state type into one over the
  // uniform view; the state type is taken from the callable's first parameter.
  template <class F>
  static auto call_handler(F f) {
    using S = state_type_of<F>;
    return [f = std::move(f)](States s, auto&&... args) mutable -> decltype(auto) {
      return f(s.get<S>(), std::forward<decltype(args)>(args)...);
    };
  }
};

// The read-only counterpart, for callbacks that must not change state.
struct StatesRef {
  Erased<const void*> state;
  std::optional<Erased<const void*>> playground;

  template <class S>
  static StatesRef of(const S& app) {
    return {{&app, &kTypeTable<S>}, std::nullopt};
  }
  template <class S, class P>
  static StatesRef of(const S& app, const P& playground) {
    return {{&app, &kTypeTable<S>}, Erased<const void*>{&playground, &kTypeTable<P>}};
  }

  template <class T>
  const T& get() const {
    return *static_cast<const T*>(pick<T>(state, playground));
  }

  template <class F>
  static auto call_handler(F f) {
    using S = state_type_of<F>;
    return [f = std::move(f)](StatesRef s, auto&&... args) mutable -> decltype(auto) {
      return f(s.get<S>(), std::forward<decltype(args)>(args)...);
    };
  }
};

}  // namespace quon::element::states

namespace quon::element {
using states::States;
using states::StatesRef;
}  // namespace quon::element
