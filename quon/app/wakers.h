// The three wakers of a window: shared, thread-safe callables that post one wake event of
// their kind, carrying the window's host index, through their own proxy.
#pragma once

#include <cstdint>

#include "os/window/window.h"
#include "quon/app/shared.h"

namespace quon::app {

enum class WakeKind : uint8_t { Host, Request, Live };

// A send after the event loop ended is ignored; dropping the last copy releases the proxy.
Waker make_waker(WakeKind kind, os::window::Proxy proxy, uint64_t index);

}  // namespace quon::app
