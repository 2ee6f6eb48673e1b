// Content from outside the application.
#include "quon/clipboard/content.h"

#include "quon/edit/html.h"
#include "quon/edit/text_edit.h"

namespace quon::clipboard {

ClipboardContent untrusted(ClipboardContent content) {
  if (!content.html) return content;
  std::string clean = edit::html::sanitize_html(content.html_view());
  content.html = zeroing(clean);  // the assignment frees the raw HTML through the zeroing buffer
  edit::zero_string(clean);
  return content;
}

}  // namespace quon::clipboard
