// The object runtime's class table, with failure injection for class creation and method
// addition.
#include "os/appkit/object_runtime.h"

#include <mutex>

#include "os/sim/sim.h"

namespace os::appkit {
namespace {

struct Table {
  std::recursive_mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<Class>> classes;
  int fail_classes = 0;
  int fail_methods = 0;
};

Table& table() {
  static Table t;
  return t;
}

const os::sim::OnReset reset_table([] {
  std::lock_guard lock(table().mutex);
  table().fail_classes = 0;
  table().fail_methods = 0;
});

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

namespace objc {

std::shared_ptr<Class> ns_object() {
  static const std::shared_ptr<Class> root = [] {
    auto c = std::make_shared<Class>();
    c->name = "NSObject";
    c->registered = true;
    std::lock_guard lock(table().mutex);
    table().classes["NSObject"] = c;
    return c;
  }();
  return root;
}

std::shared_ptr<Class> get_class(const std::string& name) {
  ns_object();
  std::lock_guard lock(table().mutex);
  auto it = table().classes.find(name);
  return it == table().classes.end() ? nullptr : it->second;
}

std::shared_ptr<Class> allocate_class_pair(std::shared_ptr<Class> superclass,
                                           const std::string& name) {
  ns_object();
  std::lock_guard lock(table().mutex);
  if (table().fail_classes > 0) {
    --table().fail_classes;
    return nullptr;
  }
  if (table().classes.contains(name)) return nullptr;
  auto c = std::make_shared<Class>();
  c->name = name;
  c->superclass = std::move(superclass);
  return c;
}

void register_class_pair(const std::shared_ptr<Class>& cls) {
  std::lock_guard lock(table().mutex);
  cls->registered = true;
  table().classes.emplace(cls->name, cls);
}

bool class_add_method(Class& cls, const std::string& selector, Method method) {
  std::lock_guard lock(table().mutex);
  if (table().fail_methods > 0) {
    --table().fail_methods;
    return false;
  }
  return cls.methods.emplace(selector, std::move(method)).second;
}

void fail_next_class_creations(int count) {
  std::lock_guard lock(table().mutex);
  table().fail_classes = count;
}

void fail_next_method_additions(int count) {
  std::lock_guard lock(table().mutex);
  table().fail_methods = count;
}

}  // namespace objc
}  // namespace os::appkit
