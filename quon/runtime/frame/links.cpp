// Opening the links handlers asked for, or recording them while the runtime does not open
// links (scripted, traced and frame-counted runs).
#include "base/log.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/host/host_requests.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/open_url.h"

namespace quon::runtime::frame {

void open_url(Core& rt, std::vector<el::tx::UrlRequest> links) {
  for (el::tx::UrlRequest& link : links) {
    if (!rt.host_state.opens_links) {
      host::note_opened_link(rt, std::move(link.url));
      continue;
    }
    // A failure is logged and never stops the links after it.
    if (auto opened = runtime::host::open_url::open(link.url); !opened)
      base::log("quon: ", "open_url({}): {}", link.url, opened.error().message());
  }
}

}  // namespace quon::runtime::frame
