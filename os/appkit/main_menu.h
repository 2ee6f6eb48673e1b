// The one process-wide handler of URL events (the "get URL" Apple event). Main thread only;
// the simulated desktop (os/appkit/sim.h) sends the URLs. The menus themselves are
// os/appkit/ns_menu.h's.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace os::appkit {

// Installs the handler of URL events; false when the system refuses it. A later call replaces
// the handler.
bool set_url_event_handler(std::function<void(std::string url)> handler);

}  // namespace os::appkit
