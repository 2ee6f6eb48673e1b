// The headless driver's messages.
#include "quon/tooling/headless.h"

namespace quon::tooling::headless {

std::string no_scene_message(const std::string& name, const std::vector<std::string>& scenes) {
  std::string list;
  for (const auto& s : scenes) {
    if (!list.empty()) list += ", ";
    list += s;
  }
  return "no scene " + name + "; scenes: " + list;
}

}  // namespace quon::tooling::headless
