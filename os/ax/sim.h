// The simulated desktop's side of the accessibility API: the trust flag with the prompt's
// answer and failure injection, which answers the trust check (sim.cpp), and the desktop's
// assistive client, which connects to a window's accessibility tree and leaves it, asks for
// actions on its nodes, and reads what the window's adapter sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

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

// Each answers false when the window has no adapter.
bool activate(uint64_t window);
bool deactivate(uint64_t window);
bool request(uint64_t window, ActionRequest request);

// Whether the window has a live adapter.
bool attached(uint64_t window);
// The updates the window's adapters sent, the last one, and the last focus they reported.
size_t updates(uint64_t window);
std::optional<TreeUpdate> last_update(uint64_t window);
std::optional<bool> focused(uint64_t window);

}  // namespace assistive

// For the accessibility layer.
// A window's adapter comes and goes, sends a tree update, reports its focus.
void attach(uint64_t window, std::shared_ptr<AccessibilityLink> link);
void detach(uint64_t window);
void record_update(uint64_t window, TreeUpdate update);
void record_focus(uint64_t window, bool focused);

}  // namespace os::ax::sim
