// The simulated desktop's side of the accessibility API: the trust flag with the prompt's
// answer and failure injection, which answers the trust check (sim.cpp), and the desktop's
// assistive client, which connects to a window's accessibility tree and leaves it, asks for
// actions on its nodes, and reads what the window's adapter sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ax/adapter.h"

namespace os::ax::sim {

// Back to an untrusted process with no prompt answer, nothing counted, and no adapters seen.
void reset();

void set_trusted(bool trusted);
// The user allows the process in the prompt's dialog: a prompt makes it trusted from the next
// check on (the prompted check itself still answers false, as the system does).
void set_grant_on_prompt(bool grant);
// The trust database cannot be read: every check answers false and no dialog appears.
void set_unavailable(bool unavailable);

size_t checks();
size_t prompts_shown();

namespace assistive {

// The client addresses a window by its content view. Each answers false (or nothing) when the
// view has no adapter; every call may come from any thread.
// Connects: the adapter asks its activation handler for the tree.
bool connect(const appkit::NSView& view);
// Leaves: the adapter applies no more updates and forgets its tree.
bool leave(const appkit::NSView& view);
bool request(const appkit::NSView& view, ActionRequest request);

// Whether the view has a live adapter, and whether this client is connected to it.
bool attached(const appkit::NSView& view);
bool connected(const appkit::NSView& view);
// The updates the view's adapters applied, and the last one.
size_t updates(const appkit::NSView& view);
std::optional<TreeUpdate> last_update(const appkit::NSView& view);
// The tree the adapter answers from (the nodes its root reaches), its root and focused node.
std::map<uint64_t, Node> tree(const appkit::NSView& view);
uint64_t root(const appkit::NSView& view);
uint64_t focus(const appkit::NSView& view);
// The key focus the adapter was last told of; none before it was told.
std::optional<bool> view_focused(const appkit::NSView& view);
// The notifications the adapter raised, in order.
std::vector<std::string> notifications(const appkit::NSView& view);

}  // namespace assistive

}  // namespace os::ax::sim
