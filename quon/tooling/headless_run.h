// The once-published record of a headless or desktop run: what it replays, its frame clock and
// output, and the shared log of where its windows were. Readable from any thread once published.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <vector>

#include "quon/tooling/script.h"
#include "quon/window/desktop/frame_loop.h"

namespace quon::tooling {

struct HeadlessRun {
  std::vector<ScriptInput> events{};  // the script's, in script order
  std::optional<std::string> script{};
  std::optional<std::string> backdrop{};
  std::shared_ptr<window::desktop::WindowStateLog> log{};
  double fps = 60;
  std::pair<float, float> size{};  // output, points
  double start = 0;                // the first dumped frame's time, seconds
  uint64_t dumped = 0;             // frames dumped
  double end = 0;                  // the last frame's time, seconds
  float scale = 2;
};

namespace headless_run {
// Publishes the record once per process; false, with the record dropped, when one already was.
bool publish(HeadlessRun run);
// The published record, or null before publication.
const HeadlessRun* headless_run();
}  // namespace headless_run

}  // namespace quon::tooling
