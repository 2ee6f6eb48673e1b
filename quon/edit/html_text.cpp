// The HTML text helpers: UTF-8 steps and character classes, the import's reference decoder,
// escaping, the link-target test and the two filters the sanitiser runs first.
#include <array>
#include <charconv>
#include <cstring>

#include "quon/edit/html.h"

namespace quon::edit::html {

namespace {

// Case-sensitive: "Amp" is no reference.
constexpr std::array<NamedCharacter, 25> kImportReferences = {{
    {"lt", '<'},       {"LT", '<'},       {"gt", '>'},        {"GT", '>'},       {"amp", '&'},
    {"AMP", '&'},      {"quot", '"'},     {"QUOT", '"'},      {"apos", '\''},    {"nbsp", 0xA0},
    {"NBSP", 0xA0},    {"copy", 0xA9},    {"bull", 0x2022},   {"Tab", '\t'},     {"NewLine", '\n'},
    {"colon", ':'},    {"mdash", 0x2014}, {"ndash", 0x2013},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"hellip", 0x2026},
}};

bool name_has_space(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const Utf8Char c = decode_utf8(name, i);
    if (white_space(c.cp)) return true;
    i += c.len;
  }
  return false;
}

// "#65", "#x41", "#+65": a scalar value, or none.
std::optional<char32_t> numeric_reference(std::string_view name) {
  int base = 10;
  std::string_view digits = name.substr(1);
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, err] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
  return char32_t(value);
}

std::optional<char32_t> import_reference(std::string_view name) {
  if (name[0] == '#') return numeric_reference(name);
  for (const NamedCharacter& r : kImportReferences) {
    if (r.name == name) return r.cp;
  }
  return std::nullopt;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  constexpr Utf8Char kInvalid = {0xFFFD, 1};
  if (b0 < 0x80) return {b0, 1};
  size_t len = 0;
  char32_t cp = 0, min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (at + len > s.size()) return kInvalid;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  return {cp, len};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | cp >> 6));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | cp >> 18));
    out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool control(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
}

size_t char_floor(std::string_view s, size_t at) {
  if (at >= s.size()) return s.size();
  for (size_t back = 0; back < 3 && at > 0; ++back) {
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) break;
    --at;
  }
  return at;
}

std::string unescape(std::string_view text) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(text.substr(from, amp - from));
    const std::string_view reach = text.substr(amp + 1, 33);
    const size_t semi = reach.find(';');
    std::optional<char32_t> cp;
    if (semi != std::string_view::npos && semi > 0) {
      const std::string_view name = reach.substr(0, semi);
      if (!name_has_space(name)) cp = import_reference(name);
    }
    if (cp) {
      append_utf8(out, *cp);
      from = amp + 1 + semi + 1;
    } else {
      out.push_back('&');
      from = amp + 1;
    }
    amp = text.find('&', from);
  }
  out.append(text.substr(from));
  return out;
}

void escape(std::string_view text, std::string& out) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* with = nullptr;
    switch (text[i]) {
      case '&':
        with = "&amp;";
        break;
      case '<':
        with = "&lt;";
        break;
      case '>':
        with = "&gt;";
        break;
      case '"':
        with = "&quot;";
        break;
      default:
        continue;
    }
    out.append(text.substr(from, i - from));
    out.append(with);
    from = i + 1;
  }
  out.append(text.substr(from));
}

std::string compact_url(std::string_view text) {
  std::string out;
  size_t kept = 0;
  for (size_t i = 0; i < text.size() && kept < 64;) {
    const Utf8Char c = decode_utf8(text, i);
    if (!white_space(c.cp) && !control(c.cp) && c.cp != 0x20) {
      if (c.len == 1) {
        out.push_back(ascii_lower(text[i]));
      } else {
        out.append(text.substr(i, c.len));
      }
      ++kept;
    }
    i += c.len;
  }
  return out;
}

bool authority_relative(std::string_view url) {
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  return url.size() >= 2 && slash(url[0]) && slash(url[1]);
}

bool href_allowed(std::string_view target) {
  const std::string url = compact_url(target);
  if (url.empty() || authority_relative(url)) return false;
  size_t run = 0;
  while (run < url.size()) {
    const char c = url[run];
    const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!scheme_char) break;
    ++run;
  }
  if (run == url.size() || url[run] != ':') return true;
  if (run == 0) return false;
  const std::string_view scheme = std::string_view(url).substr(0, run);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

std::string strip_nul(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

std::string strip_blank(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (!white_space(c.cp) && !control(c.cp) && c.cp != 0x20) out.append(text.substr(i, c.len));
    i += c.len;
  }
  return out;
}

}  // namespace quon::edit::html
