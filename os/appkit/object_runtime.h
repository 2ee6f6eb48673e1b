// The system object runtime as the framework uses it: classes by name with their selectors,
// classes made at run time (a subclass with one method), methods added to an existing class
// (class_addMethod), and objects whose class can be read and replaced. What a method does is
// a callable kept with the class.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace os::appkit {

class Object;

// Who sends a message: the program's own code, or the system calling back into its objects
// (AppKit asking a window for its content view while it lays the window out). A method reads
// the tag of the message it runs for; the program's messages carry Program.
enum class Caller : uint8_t { Program, System };

// A method's body: the receiver and the arguments, as the caller and the method agree.
using Method = std::function<std::any(Object& self, std::vector<std::any> args)>;

struct Class {
  std::string name;
  std::shared_ptr<Class> superclass;
  std::unordered_map<std::string, Method> methods;
  bool registered = false;

  // Looks the selector up here and in the superclasses.
  const Method* find(const std::string& selector) const;
};

class Object {
 public:
  explicit Object(std::shared_ptr<Class> cls) : cls_(std::move(cls)) {}
  virtual ~Object() = default;
  // object_getClass and object_setClass.
  const std::shared_ptr<Class>& object_class() const { return cls_; }
  void set_class(std::shared_ptr<Class> cls) { cls_ = std::move(cls); }
  // respondsToSelector:.
  bool responds_to(const std::string& selector) const;
  // Sends the message; an empty value when the object does not answer it.
  std::any send(const std::string& selector, std::vector<std::any> args = {});
  // A message to super: the method found from `start` upwards, run on this object.
  std::any send_super(const Class& start, const std::string& selector,
                      std::vector<std::any> args = {});

  // The instance variables of a class made at run time, as that class keeps them.
  std::any ivars;

 private:
  std::shared_ptr<Class> cls_;
};

namespace objc {

// objc_getClass: a registered class, or nullptr.
std::shared_ptr<Class> get_class(const std::string& name);
// objc_allocateClassPair: nullptr when a class of that name exists, or creation was made to
// fail. register_class_pair makes it findable.
std::shared_ptr<Class> allocate_class_pair(std::shared_ptr<Class> superclass,
                                           const std::string& name);
void register_class_pair(const std::shared_ptr<Class>& cls);
// class_addMethod: false when the class itself already has the selector (or adding was made
// to fail).
bool class_add_method(Class& cls, const std::string& selector, Method method);

// The tag of the message being sent on this thread (Program outside any scope).
Caller current_caller();
// Messages sent on this thread while it lives carry the tag; the previous one comes back after.
class CallerScope {
 public:
  explicit CallerScope(Caller caller);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  Caller previous_;
};

// The NSObject root class, always registered. It answers `class` with the receiver's class
// (a std::shared_ptr<Class>).
std::shared_ptr<Class> ns_object();

}  // namespace objc
}  // namespace os::appkit
