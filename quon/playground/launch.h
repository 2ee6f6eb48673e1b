// The playground at a window's launch: the application's stories, and `--playground [NAME]`
// with `--variant` opening one of them on a stage attached to the window's runtime.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::playground {

// One component of the application's playground and the variants it can be shown in, the
// first being the one shown when none is named.
struct Story {
  std::string name;
  std::vector<std::string> variants;
};

struct Stories {
  std::vector<Story> stories;
};

// What the stage takes of the window's configuration.
struct LaunchWindow {
  std::string_view title;
  std::pair<float, float> size{};
};

// Whether the environment hides the playground: QUON_PLAYGROUND set to "0", "off", "false"
// or "no".
bool hidden_by_environment();

// Attaches the playground stage to the runtime when stories are declared and the environment
// does not hide it, or a story is named: with the saved panel widths, showing the named story
// (`playground`: absent, given without a name, or a name) at the named variant, else its first.
// A story or variant that does not exist, or a variant without a story, ends the process with
// status 2 and a line naming what exists. `live` is set for a window on screen.
void open_at_launch(runtime::Core& rt, std::optional<Stories> stories, const LaunchWindow& window,
                    const std::optional<std::optional<std::string>>& playground,
                    const std::optional<std::string>& variant, bool live);

}  // namespace quon::playground
