// The environment switch, the stage-element search and the model's warnings.
#include "quon/playground/launch.h"

#include <cstdlib>

#include "base/escape.h"
#include "base/log.h"
#include "quon/runtime/playground/hooks.h"

namespace quon::playground {

bool hidden_by_env() {
  const char* v = std::getenv("QUON_PLAYGROUND");
  return v && std::string_view(v) == "0";
}

void warn_unknown_scene(std::string_view scene) {
  base::log("quon: ",
            "the playground has a trigger, side column or stage for {}, which isn't one of "
            "AppSpec::scenes",
            base::debug_quoted(scene));
}

void warn_open_at(std::string_view message) {
  base::log("quon: ", "Tx::open_playground_at: {}", message);
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::optional<uint32_t> testing::stage_element(const runtime::Core& rt, std::string_view name) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const runtime::Node& n = rt.nodes[i];
    if (n.key != name && n.key_path != name) continue;
    if (rt.in_exiting_subtree(i)) continue;
    for (std::optional<uint32_t> a = i; a; a = rt.nodes[*a].parent)
      if (const auto& k = rt.nodes[*a].key; k && runtime::playground::is_stage(*k)) return i;
  }
  return std::nullopt;
}

}  // namespace quon::playground
