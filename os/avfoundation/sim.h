// The simulated players' controls for tests: how long items take to become ready (in host
// seconds), items that fail, how long seeks take to land, players that stop by themselves, and
// what was made and released.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/avfoundation/player.h"

namespace os::avfoundation::sim {

// Ready at once, seeks landing at once, no failure, no sound on the simulated output; the counts
// start again.
void reset();

// Items made from now on become ready this long after they were made (infinity: never).
void set_ready_latency(double seconds);
// The next item made fails when it would become ready, with an error of this description, or
// with no error object at all.
void fail_next_item(std::optional<std::string> description);
// Seeks issued from now on land this long after they were issued.
void set_seek_latency(double seconds);
// Players made from now on play their sound through the simulated audio host's default output
// and follow its clock, as they do on a real device.
void play_through_output(bool on);

// Every player alive, oldest first.
std::vector<std::shared_ptr<Player>> players();
// Players made, and players released off the main thread, since the last reset.
size_t players_made();
size_t released_off_main();

}  // namespace os::avfoundation::sim
