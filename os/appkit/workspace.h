// NSWorkspace as the framework uses it to open links: the system's "open" program, found on
// the search path, is handed the URL as its one argument.
#pragma once

#include "os/foundation/url.h"

namespace os::appkit {

class Workspace {
 public:
  // sharedWorkspace; nullptr when the system offers none.
  static Workspace* shared();
  // openURL:: NO for a URL without a scheme, when "open" cannot start or when it reports that
  // nothing opened the URL (a nonzero exit).
  bool open_url(const os::foundation::Url& url);
};

}  // namespace os::appkit
