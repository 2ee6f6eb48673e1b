// The simulated accessibility trust: the trust flag, the prompt's answer and failure injection.
#pragma once

#include <cstddef>

namespace os::sim::accessibility {

void set_trusted(bool trusted);
// The user allows the process in the prompt's dialog: a prompt makes it trusted from the next
// check on (the prompted check itself still answers false, as the system does).
void set_grant_on_prompt(bool grant);
// The trust database cannot be read: every check answers false and no dialog appears.
void set_unavailable(bool unavailable);

size_t checks();
size_t prompts_shown();

}  // namespace os::sim::accessibility
