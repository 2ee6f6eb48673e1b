// What of a sink's effects the next turn carries out, shared by the host entries.
#pragma once

#include <cstdint>
#include <string>

#include "quon/element/tx.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::host {

// The effects the next turn carries out: clipboard reads, links, element queries, scroll
// requests and the pending command. Wake delays, playground requests and pasteboard writes are
// not among them.
bool deferred_work(const Tx& fx);

}  // namespace quon::runtime::host

namespace quon::runtime::host {

// Appends an interaction line while the interaction log is on.
void log_interaction(Core& rt, std::string line);

// Rounds of cancelling pop-up menus that reopen themselves while their window goes away.
inline constexpr int kPopupStopRounds = 64;

}  // namespace quon::runtime::host
