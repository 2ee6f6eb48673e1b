// The object runtime's class table; class creation and method addition go through the
// simulated desktop's failure injection.
#include "os/appkit/object_runtime.h"

#include <mutex>
#include <utility>

#include "base/guarded.h"
#include "os/appkit/sim.h"

namespace os::appkit {
namespace {

using Table = std::unordered_map<std::string, std::shared_ptr<Class>>;

base::Guarded<Table, std::recursive_mutex>& table() {
  static base::Guarded<Table, std::recursive_mutex> t;
  return t;
}

}  // namespace

const Method* Class::find(const std::string& selector) const {
  for (const Class* c = this; c; c = c->superclass.get()) {
    auto it = c->methods.find(selector);
    if (it != c->methods.end()) return &it->second;
  }
  return nullptr;
}

bool Object::responds_to(const std::string& selector) const {
  return cls_ && cls_->find(selector) != nullptr;
}

std::any Object::send(const std::string& selector, std::vector<std::any> args) {
  const Method* m = cls_ ? cls_->find(selector) : nullptr;
  if (!m) return {};
  return (*m)(*this, std::move(args));
}

std::any Object::send_super(const Class& start, const std::string& selector,
                            std::vector<std::any> args) {
  const Method* m = start.find(selector);
  if (!m) return {};
  return (*m)(*this, std::move(args));
}

namespace objc {

namespace {
thread_local Caller t_caller = Caller::Program;
}  // namespace

Caller current_caller() {
  return t_caller;
}

CallerScope::CallerScope(Caller caller) : previous_(std::exchange(t_caller, caller)) {}

CallerScope::~CallerScope() {
  t_caller = previous_;
}

std::shared_ptr<Class> ns_object() {
  static const std::shared_ptr<Class> root = [] {
    auto c = std::make_shared<Class>();
    c->name = "NSObject";
    c->registered = true;
    // -class: the receiver's class, which an observer's subclass answers with the class it
    // replaced.
    c->methods["class"] = [](Object& self, std::vector<std::any>) -> std::any {
      return self.object_class();
    };
    table().with([&](Table& classes) { classes["NSObject"] = c; });
    return c;
  }();
  return root;
}

std::shared_ptr<Class> get_class(const std::string& name) {
  ns_object();
  return table().with([&](const Table& classes) -> std::shared_ptr<Class> {
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second;
  });
}

std::shared_ptr<Class> allocate_class_pair(std::shared_ptr<Class> superclass,
                                           const std::string& name) {
  ns_object();
  if (sim::take_class_creation_failure()) return nullptr;
  if (table().with([&](const Table& classes) { return classes.contains(name); })) return nullptr;
  auto c = std::make_shared<Class>();
  c->name = name;
  c->superclass = std::move(superclass);
  return c;
}

void register_class_pair(const std::shared_ptr<Class>& cls) {
  table().with([&](Table& classes) {
    cls->registered = true;
    classes.emplace(cls->name, cls);
  });
}

bool class_add_method(Class& cls, const std::string& selector, Method method) {
  if (sim::take_method_addition_failure()) return false;
  return table().with(
      [&](const Table&) { return cls.methods.emplace(selector, std::move(method)).second; });
}

}  // namespace objc
}  // namespace os::appkit
