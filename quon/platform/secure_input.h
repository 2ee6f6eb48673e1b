// One holder's switch of the system's secure keyboard entry: on adds the holder's one request
// to the system's count, off takes it back; dropping the switch turns it off.
#pragma once

namespace quon::platform {

class SecureInput {
 public:
  SecureInput() = default;
  SecureInput(const SecureInput&) = delete;
  SecureInput& operator=(const SecureInput&) = delete;
  ~SecureInput() { set(false); }

  void set(bool on);
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace quon::platform
