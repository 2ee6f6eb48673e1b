// One window's guard over the system's secure keyboard entry: on adds the guard's one request
// to the system's count, off takes it back; dropping the guard turns it off. Because a guard
// asks at most once before it gives back, the guards of several windows combine.
#pragma once

namespace quon::platform {

class SecureInput {
 public:
  SecureInput() = default;
  SecureInput(const SecureInput&) = delete;
  SecureInput& operator=(const SecureInput&) = delete;
  ~SecureInput();

  // A request equal to the state does nothing. A refused enable leaves the guard off, so the
  // next set to on asks again.
  void set(bool on);
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace quon::platform
