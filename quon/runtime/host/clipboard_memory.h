// The in-memory clipboard contents headless runs share with the tooling.
#pragma once

#include <mutex>
#include <string>

namespace quon::runtime::host::clipboard {

struct Memory {
  std::mutex lock;
  std::string text;
};

}  // namespace quon::runtime::host::clipboard
