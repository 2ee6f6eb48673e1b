// NSAnimationContext as a panel's fades use it: a group of animated changes with a duration and
// a completion handler that runs on the main thread when the group's animations end. Values set
// through an animator read back as their target at once.
#pragma once

#include <functional>

namespace os::appkit {

// Whether the class NSAnimationContext exists.
bool animation_context_available();
// beginGrouping, currentContext's setDuration: and setCompletionHandler:, endGrouping.
void begin_animation_group();
void set_animation_duration(double seconds);
void set_animation_completion(std::function<void()> handler);
void end_animation_group();

}  // namespace os::appkit
