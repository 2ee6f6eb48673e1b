// NSNotificationCenter's default centre as the window hosts use it: blocks observing one named
// notification of one object, removed by their token, and posting a notification (the window
// layer posts the window notifications; tests post them to play the system's part).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace os::appkit {

inline constexpr const char* kWindowDidEndLiveResizeNotification =
    "NSWindowDidEndLiveResizeNotification";
inline constexpr const char* kWindowDidEnterFullScreenNotification =
    "NSWindowDidEnterFullScreenNotification";
inline constexpr const char* kWindowDidExitFullScreenNotification =
    "NSWindowDidExitFullScreenNotification";

namespace notification_center {

// addObserverForName:object:queue:usingBlock: on the default centre; `object` only identifies
// the sender (nullptr: any sender). The answer is the token removeObserver: takes.
uint64_t add_observer(std::string name, const void* object, std::function<void()> block);
// removeObserver: with a token; an unknown token is ignored.
void remove_observer(uint64_t token);
// postNotificationName:object:. Runs the matching blocks in the order they were added; a
// block may add or remove observers.
void post(const std::string& name, const void* object);
// How many observers are registered, for tests.
size_t observer_count();

}  // namespace notification_center
}  // namespace os::appkit
