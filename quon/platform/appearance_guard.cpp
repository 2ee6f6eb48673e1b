// The appearance guard: the window layer's own observer method is kept and called only with
// changes it can take.
#include "quon/platform/appearance_guard.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/appearance.h"
#include "os/appkit/object_runtime.h"

namespace quon::platform::macos::appearance {

namespace {

namespace ak = os::appkit;

constexpr const char* kDelegateClass = "QuonWindowDelegate";
constexpr const char* kKeyPath = "effectiveAppearance";

std::mutex g_lock;
std::optional<ak::Method> g_own;
// The last valid appearance of each observed object, kept as the object's associated value.
std::map<const ak::Object*, std::any> g_last;

void remember(const ak::Object* object, const std::any& appearance) {
  const std::lock_guard lock(g_lock);
  g_last[object] = appearance;
}

std::optional<std::any> last_of(const ak::Object* object) {
  const std::lock_guard lock(g_lock);
  const auto it = g_last.find(object);
  if (it == g_last.end()) return std::nullopt;
  return it->second;
}

std::optional<std::any> value_of(const ak::ChangeDictionary& change, const char* key) {
  const auto it = change.find(key);
  if (it == change.end()) return std::nullopt;
  return it->second;
}

std::any guard(ak::Object& self, std::vector<std::any> args) {
  ak::ObservedChange c = std::any_cast<ak::ObservedChange>(args.at(0));
  const auto own = [&](ak::ObservedChange change) { return (*g_own)(self, {std::move(change)}); };
  if (!c.key_path || !c.object || !c.change || *c.key_path != kKeyPath) return own(std::move(c));
  const std::optional<std::any> old = value_of(*c.change, ak::kKeyValueChangeOldKey);
  const std::optional<std::any> now = value_of(*c.change, ak::kKeyValueChangeNewKey);
  const bool old_valid = old && ak::is_appearance(*old);
  const bool now_valid = now && ak::is_appearance(*now);
  if (!now) {
    if (old_valid) remember(c.object, *old);
    return {};
  }
  if (old_valid && now_valid) {
    remember(c.object, *now);
    return own(std::move(c));
  }
  if (old_valid) {
    remember(c.object, *old);
    return {};
  }
  if (!now_valid) return {};
  auto copy = std::make_shared<ak::ChangeDictionary>(*c.change);
  (*copy)[ak::kKeyValueChangeOldKey] = last_of(c.object).value_or(*now);
  remember(c.object, *now);
  c.change = std::move(copy);
  return own(std::move(c));
}

}  // namespace

void install() {
  const std::lock_guard lock(g_lock);
  if (g_own) return;
  const std::shared_ptr<ak::Class> cls = ak::objc::get_class(kDelegateClass);
  const std::shared_ptr<ak::Class> root = ak::objc::get_class("NSObject");
  if (!cls || !root) return;
  const ak::Method* method = cls->find(ak::kObserveValueSelector);
  if (!method || method == root->find(ak::kObserveValueSelector)) return;
  g_own = *method;
  cls->methods[ak::kObserveValueSelector] = guard;
}

}  // namespace quon::platform::macos::appearance
