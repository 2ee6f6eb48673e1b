// A reader of RTF's plain text: groups, control words, escaped symbols, hexadecimal and
// Unicode characters, and the destinations that hold no text.
#include "os/appkit/attributed_string.h"

#include <cctype>
#include <cstdint>

#include "base/escape.h"

namespace os::appkit {

namespace rtf_detail {

void append_utf8(std::string& out, uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Windows-1252's characters from 0x80 to 0x9F; the rest of the code page is Latin-1.
uint32_t cp1252(uint8_t b) {
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
}

bool skipped_destination(std::string_view word) {
  for (std::string_view d : {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                             "footer", "listtable", "listoverridetable", "generator"})
    if (word == d) return true;
  return false;
}

struct Group {
  bool skip = false;
  int uc = 1;  // characters after \uN that stand in for it
};

}  // namespace rtf_detail

namespace rd = rtf_detail;

std::optional<AttributedString> AttributedString::init_with_rtf(std::string_view rtf) {
  if (!rtf.starts_with("{\\rtf")) return std::nullopt;
  AttributedString s;
  std::string para;
  std::vector<rd::Group> stack{{}};
  int skip_chars = 0;  // fallback characters still to drop after a \uN
  // RTF writes a character beyond U+FFFF as two \uN surrogates: a high one waits for the low
  // one of the next \uN, and becomes U+FFFD when something else comes first.
  std::optional<uint32_t> high;
  auto put = [&](uint32_t cp) {
    if (!stack.back().skip) rd::append_utf8(para, cp);
  };
  auto flush_high = [&] {
    if (high) put(0xFFFD);
    high.reset();
  };
  auto emit = [&](uint32_t cp) {
    if (skip_chars > 0) {
      --skip_chars;
      return;
    }
    flush_high();
    put(cp);
  };
  auto emit_unicode = [&](uint32_t cp) {
    if (cp >= 0xDC00 && cp <= 0xDFFF && high) {
      put(0x10000 + ((*high - 0xD800) << 10) + (cp - 0xDC00));
      high.reset();
      return;
    }
    flush_high();
    if (cp >= 0xD800 && cp <= 0xDBFF && !stack.back().skip) {
      high = cp;
    } else {
      put(cp);
    }
  };
  size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      stack.push_back(stack.back());
      ++i;
      continue;
    }
    if (c == '}') {
      if (stack.size() > 1) stack.pop_back();
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      emit(uint8_t(c) < 0x80 ? uint32_t(uint8_t(c)) : rd::cp1252(uint8_t(c)));
      ++i;
      continue;
    }
    ++i;
    if (i >= rtf.size()) break;
    const char n = rtf[i];
    if (n == '\\' || n == '{' || n == '}') {
      emit(uint8_t(n));
      ++i;
      continue;
    }
    if (n == '*') {
      stack.back().skip = true;
      ++i;
      continue;
    }
    if (n == '\'') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        h = char(std::tolower(static_cast<unsigned char>(h)));
        return h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
      };
      const int hi = i + 1 < rtf.size() ? hex(rtf[i + 1]) : -1;
      const int lo = i + 2 < rtf.size() ? hex(rtf[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) emit(rd::cp1252(uint8_t(hi * 16 + lo)));
      i += 3;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(n))) {
      if (n == '~') emit(0xA0);
      if (n == '\n' || n == '\r') {
        flush_high();
        para += '\n';
      }
      ++i;
      continue;
    }
    const size_t word_start = i;
    while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i])))
      ++i;
    const std::string_view word = rtf.substr(word_start, i - word_start);
    bool has_param = false;
    long param = 0;
    bool negative = false;
    if (i < rtf.size() && rtf[i] == '-') {
      negative = true;
      ++i;
    }
    while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
      has_param = true;
      if (param < 1000000) param = param * 10 + (rtf[i] - '0');
      ++i;
    }
    if (negative) param = -param;
    if (i < rtf.size() && rtf[i] == ' ') ++i;
    if (rd::skipped_destination(word)) {
      stack.back().skip = true;
    } else if (word == "par" || word == "line") {
      flush_high();
      if (!stack.back().skip) {
        s.paragraphs_.push_back(std::move(para));
        para.clear();
      }
    } else if (word == "tab") {
      emit('\t');
    } else if (word == "uc" && has_param) {
      stack.back().uc = int(std::max(0L, param));
    } else if (word == "u" && has_param) {
      // Inside another character's fallback it is one of the characters dropped.
      if (skip_chars == 0) emit_unicode(uint32_t(param < 0 ? param + 65536 : param));
      skip_chars = stack.back().uc;
    }
  }
  flush_high();
  if (!para.empty()) s.paragraphs_.push_back(std::move(para));
  return s;
}

std::optional<std::string> AttributedString::html_data() const {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";
  for (const std::string& p : paragraphs_) {
    out += "<p>";
    base::append_markup_text(out, p);
    out += "</p>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace os::appkit
