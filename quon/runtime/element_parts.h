// Element-model services the runtime record holds, in the least form the runtime needs:
// the live wake handle and subscriptions, the handlers' effect record, the typed state view
// and the memo cache. The element model's own types take their place as they arrive.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "quon/element/rc.h"

namespace quon::runtime {

// A live wake handle: live sources call it from any thread when a value changes.
class Wake {
 public:
  using Callback = std::shared_ptr<const std::function<void()>>;
  explicit Wake(Callback callback) : callback_(std::move(callback)) {}

  static std::shared_ptr<Wake> make(Callback callback) {
    return std::make_shared<Wake>(std::move(callback));
  }
  // Stores the visibility; a handle that becomes visible while a change waits calls back now.
  void visible(bool on) {
    const bool was = visible_.exchange(on);
    if (on && !was && pending_.load()) (*callback_)();
  }
  bool is_visible() const { return visible_.load(); }
  bool pending() const { return pending_.load(); }
  void set_pending(bool on) { pending_.store(on); }
  const Callback& callback() const { return callback_; }

 private:
  Callback callback_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> visible_{true};
};

// One live subscription of a window's wake handle to a source.
struct Subscription {
  std::atomic<bool> active{true};
};

struct ElementQuery;

// The record handler side effects are written into.
struct Effects {
  std::vector<ElementQuery> element_queries;
  std::vector<std::pair<uint64_t, uint32_t>> wake_after;  // seconds, nanoseconds
  bool instant = false;
  bool memo_clear = false;

  Effects();
  ~Effects();
  Effects(Effects&&) noexcept;
  Effects& operator=(Effects&&) noexcept;
};

// The typed view of the application state handed to handlers and query answers.
class States {
 public:
  template <class S>
  explicit States(S& state) : state_(&state), type_(&typeid(S)) {}
  template <class S>
  S* get() const {
    return *type_ == typeid(S) ? static_cast<S*>(state_) : nullptr;
  }

 private:
  void* state_;
  const std::type_info* type_;
};

// Memoised subtrees kept across commits.
struct MemoCache {
  void clear() {}
};

}  // namespace quon::runtime
