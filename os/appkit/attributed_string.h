// NSAttributedString's role for the pasteboard: text read from RTF and written out as an HTML
// document. This layer keeps paragraphs of plain text; character styles are not kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os::appkit {

class AttributedString {
 public:
  // None when the data is not RTF (no "{\rtf" at its start).
  static std::optional<AttributedString> init_with_rtf(std::string_view rtf);
  // The whole string as a UTF-8 HTML document, one paragraph element per paragraph.
  std::optional<std::string> html_data() const;
  const std::vector<std::string>& paragraphs() const { return paragraphs_; }

 private:
  std::vector<std::string> paragraphs_;
};

}  // namespace os::appkit
