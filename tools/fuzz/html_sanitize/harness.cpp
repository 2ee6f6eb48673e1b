// The sanitiser of pasted HTML over arbitrary bytes: its output holds no NUL and no start tag of
// a dropped element (a kept style element aside), and cleaning it again changes nothing.
#include <string>

#include "quon/edit/html.h"
#include "tools/fuzz/common/harness.h"

namespace {

namespace html = quon::edit::html;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == '_';
}

void check_start_tags(std::string_view out) {
  static constexpr std::string_view kDropped[] = {
      "svg",    "xml",     "math",     "script",   "iframe",   "object",   "applet",
      "portal", "noembed", "noscript", "noframes", "template", "frameset", "fencedframe",
      "xmp",    "base",    "link",     "meta",     "form",     "embed",    "frame",
      "param",  "title",   "listing",  "textarea", "plaintext"};
  for (size_t lt = out.find('<'); lt != std::string_view::npos; lt = out.find('<', lt + 1)) {
    size_t e = lt + 1;
    while (e < out.size() && name_char(out[e]))
      ++e;
    std::string name(out.substr(lt + 1, e - lt - 1));
    for (char& c : name)
      c = html::ascii_lower(c);
    for (std::string_view d : kDropped) {
      if (name == d) fuzz::fail("a dropped element's start tag is in the output");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string out = html::sanitize_html(fuzz::as_text(data, size));
  if (out.find('\0') != std::string::npos) fuzz::fail("a NUL is in the output");
  check_start_tags(out);
  if (html::sanitize_html(out) != out) fuzz::fail("cleaning the output again changes it");
  return 0;
}
