// The playground stage attached to a window's runtime: the story it shows and its variant,
// whether it plays, its scripted steps (the current one and those timed for later), its frame
// hook, the key events it replays to the staged view, and the playground requests the turn
// hands it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/handlers.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::playground::stage {

// A step or hook of the stage: runs on the state with the turn's sink; true when it changed
// the state.
using Step = std::function<bool(States, Tx&)>;

struct Timed {
  double at = 0;  // seconds on the stage's clock
  Step run;
};

class Play {
 public:
  std::string story;
  std::string variant;
  bool playing = false;
  std::optional<Step> current;  // the step to run next, whatever the time
  std::vector<Timed> timed;     // in the order they were added
  Step frame_hook;
  double time = 0;
  std::vector<std::string> keys;  // key events waiting to be replayed
  uint64_t key_events = 0;        // every key event taken so far
  std::vector<el::tx::PlaygroundRequest> pending;
  // The playground's saved panel widths, by panel name (points).
  std::map<std::string, float> widths;
  // The staged view's key routing, while the stage plays.
  std::function<bool(const KeyEvent&, Tx&)> on_key;

  bool has_steps() const { return current.has_value() || !timed.empty(); }
  void set_time(double now) { time = now; }
  // Runs the current step, then every timed step whose time has come (time + 0.000001), in the
  // order they were added; each runs once. True when one changed the state.
  bool run_due(States states, Tx& fx);
  // The frame hook, when there is one; true when it changed the state.
  bool run_frame_hook(States states, Tx& fx);
  // Takes the waiting key events, counting them.
  std::vector<std::string> take_keys();
  void append_requests(std::vector<el::tx::PlaygroundRequest> requests);
};

}  // namespace quon::playground::stage

namespace quon::playground {

// A key action whose playground flag is on: a playing stage routes it to the staged view;
// with no stage attached, or one that is not playing, it takes the ordinary key routing, which
// reaches no handler until the key stage lands (false).
bool route_playground_key(runtime::Core& rt, const KeyEvent& key, Tx& fx);

}  // namespace quon::playground
