// The sanitiser of HTML pasted from outside: one forward scan that copies text, drops comments,
// declarations and a fixed list of elements (some with their content), and rewrites every other
// tag with only the attributes that pass the name, URL and CSS rules. A construct left open ends
// the output there.
#include <algorithm>
#include <array>

#include "quon/edit/html.h"

namespace quon::edit::html {

namespace {

// Compared without regard to case.
constexpr std::array<NamedCharacter, 24> kEntities = {{
    {"lt", '<'},       {"nvlt", '<'},   {"gt", '>'},     {"nvgt", '>'},   {"tab", '\t'},
    {"newline", '\n'}, {"sol", '/'},    {"bsol", '\\'},  {"amp", '&'},    {"num", '#'},
    {"lpar", '('},     {"rpar", ')'},   {"quot", '"'},   {"apos", '\''},  {"nbsp", ' '},
    {"semi", ';'},     {"plus", '+'},   {"colon", ':'},  {"grave", '`'},  {"comma", ','},
    {"period", '.'},   {"commat", '@'}, {"equals", '='}, {"dollar", '$'},
}};

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool element_name_char(char c) {
  return ascii_letter(c) || ascii_digit(c) || c == '-' || c == ':' || c == '_';
}
bool attribute_name_char(char c) {
  return element_name_char(c) || c == '.';
}
int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  const char l = ascii_lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

bool member(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool dropped_with_content(std::string_view name) {
  return member(name,
                {"svg", "xml", "math", "style", "script", "iframe", "object", "applet", "portal",
                 "noembed", "noscript", "noframes", "template", "frameset", "fencedframe"});
}

bool dropped_tag_only(std::string_view name) {
  return member(name, {"xmp", "base", "link", "meta", "form", "embed", "frame", "param", "title",
                       "listing", "textarea", "plaintext"});
}

bool url_attribute(std::string_view name) {
  return member(
      name, {"href", "xlink:href", "background", "poster", "cite", "longdesc", "lowsrc", "dynsrc",
             "data", "codebase", "ping", "manifest", "icon", "profile", "classid", "archive"});
}

bool srcset_allowed(std::string_view raw) {
  const std::string decoded = decode_entities(raw);
  std::string_view v = decoded;
  // Trimmed of Unicode white space.
  while (!v.empty()) {
    const Utf8Char c = decode_utf8(v, 0);
    if (!white_space(c.cp)) break;
    v.remove_prefix(c.len);
  }
  while (!v.empty()) {
    const size_t at = char_floor(v, v.size() - 1);
    if (!white_space(decode_utf8(v, at).cp)) break;
    v = v.substr(0, at);
  }
  if (v.empty()) return false;
  const auto separator = [](char c) { return tag_space(c) || c == ','; };
  size_t i = 0;
  while (true) {
    while (i < v.size() && separator(v[i]))
      ++i;
    if (i >= v.size()) return true;
    const size_t start = i;
    if (starts_with_nocase(v.substr(i), "data:")) {
      const size_t comma = v.find(',', i);
      i = comma == std::string_view::npos ? v.size() : comma + 1;
    }
    while (i < v.size() && !separator(v[i]))
      ++i;
    if (!allowed_url(v.substr(start, i - start), true)) return false;
    const size_t comma = v.find(',', i);
    if (comma == std::string_view::npos) return true;
    i = comma;
  }
}

bool keep_attribute(const Attribute& a) {
  const std::string_view name = a.name;
  if (name.empty() || !std::all_of(name.begin(), name.end(), attribute_name_char)) return false;
  if (name.size() >= 2 && name.starts_with("on")) return false;
  if (member(name, {"srcdoc", "action", "formaction", "http-equiv"})) return false;
  const std::string_view value = a.value ? std::string_view(*a.value) : std::string_view();
  if (name == "style") return style_allowed(value) && style_allowed(decode_entities(value));
  if (name == "src") return allowed_url(value, true);
  if (name == "srcset") return srcset_allowed(value);
  if (url_attribute(name)) return allowed_url(value, false);
  return true;
}

// "</" + the name at `at`, its next character not a name character.
bool end_tag_at(std::string_view s, size_t at, std::string_view name) {
  if (s.substr(at, 2) != "</" || !ascii_iequals(s.substr(at + 2, name.size()), name)) return false;
  const size_t after = at + 2 + name.size();
  return after >= s.size() || !element_name_char(s[after]);
}

struct ContentEnd {
  size_t end_tag;  // its '<'
  size_t after;    // after its '>'
};

// Where the element's content ends; none when it does not. Inside svg and math an element of
// the same name nests, so the matching end tag is the one that closes the first. A nested start
// tag is read with its quoted values, so that a "/>" or "</svg>" inside one counts for nothing;
// one that does not parse leaves the element open.
std::optional<ContentEnd> content_end(std::string_view s, size_t from, std::string_view name) {
  const bool nests = name == "svg" || name == "math";
  size_t depth = 1;
  size_t lt = s.find('<', from);
  while (lt != std::string_view::npos) {
    if (end_tag_at(s, lt, name)) {
      const size_t gt = s.find('>', lt + 2 + name.size());
      if (gt == std::string_view::npos) return std::nullopt;
      if (--depth == 0) return ContentEnd{lt, gt + 1};
    } else if (nests && ascii_iequals(s.substr(lt + 1, name.size()), name) &&
               (lt + 1 + name.size() >= s.size() || !element_name_char(s[lt + 1 + name.size()]))) {
      const std::optional<Tag> tag = parse_tag(s.substr(lt + 1));
      if (!tag) return std::nullopt;
      if (!tag->self_closing) ++depth;
      lt = s.find('<', lt + 1 + tag->end);
      continue;
    }
    lt = s.find('<', lt + 1);
  }
  return std::nullopt;
}

// A value keeps its entities (an & stays as written), so cleaning the output again changes
// nothing.
void write_value(std::string_view v, std::string& out) {
  for (char c : v) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

std::string without_css_comments(std::string_view css, bool& closed) {
  std::string out;
  closed = true;
  size_t from = 0;
  for (size_t open = css.find("/*"); open != std::string_view::npos; open = css.find("/*", from)) {
    out.append(css.substr(from, open - from));
    const size_t close = css.find("*/", open + 2);
    if (close == std::string_view::npos) {
      closed = false;
      return out;
    }
    from = close + 2;
  }
  out.append(css.substr(from));
  return out;
}

}  // namespace

std::optional<Tag> parse_tag(std::string_view t) {
  Tag tag;
  size_t i = 0;
  const size_t n = t.size();
  while (i < n && element_name_char(t[i]))
    tag.name.push_back(ascii_lower(t[i++]));
  while (true) {
    while (i < n && (tag_space(t[i]) || t[i] == '/')) {
      tag.self_closing = t[i] == '/';
      ++i;
    }
    if (i >= n) return std::nullopt;
    if (t[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    Attribute a;
    while (i < n && !tag_space(t[i]) && t[i] != '/' && t[i] != '=' && t[i] != '>')
      a.name.push_back(ascii_lower(t[i++]));
    tag.self_closing = false;
    while (i < n && tag_space(t[i]))
      ++i;
    if (i < n && t[i] == '=') {
      ++i;
      while (i < n && tag_space(t[i]))
        ++i;
      if (i >= n) return std::nullopt;
      if (t[i] == '"' || t[i] == '\'') {
        const size_t close = t.find(t[i], i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        a.value = std::string(t.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        const size_t start = i;
        while (i < n && !tag_space(t[i]) && t[i] != '>')
          ++i;
        a.value = std::string(t.substr(start, i - start));
      }
    }
    if (keep_attribute(a)) tag.attributes.push_back(std::move(a));
  }
}

void write_start_tag(const Tag& tag, std::string& out) {
  out.push_back('<');
  out += tag.name;
  for (const Attribute& a : tag.attributes) {
    out.push_back(' ');
    out += a.name;
    if (!a.value) continue;
    out += "=\"";
    write_value(*a.value, out);
    out.push_back('"');
  }
  if (tag.self_closing) out += " /";
  out.push_back('>');
}

std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(s.substr(i, amp - i));
    size_t run = amp + 1;
    while (run < s.size() && (s[run] == '#' || ascii_letter(s[run]) || ascii_digit(s[run])))
      ++run;
    const std::string_view ref = s.substr(amp + 1, run - amp - 1);
    i = amp + 1;
    if (ref.empty()) {
      out.push_back('&');
      continue;
    }
    if (ref[0] != '#') {
      const auto hit =
          std::find_if(kEntities.begin(), kEntities.end(),
                       [&](const NamedCharacter& e) { return ascii_iequals(e.name, ref); });
      if (hit == kEntities.end()) {
        out.push_back('&');
        out.append(ref);
        i = run;
        continue;
      }
      append_utf8(out, hit->cp);
      i = run + (run < s.size() && s[run] == ';');
      continue;
    }
    size_t d = amp + 2;
    const bool hex = d < s.size() && (s[d] == 'x' || s[d] == 'X');
    d += hex;
    const size_t digits_start = d;
    uint64_t value = 0;
    bool overflow = false;
    while (d < s.size() && (hex ? hex_value(s[d]) >= 0 : ascii_digit(s[d]))) {
      value = value * (hex ? 16 : 10) + uint64_t(hex ? hex_value(s[d]) : s[d] - '0');
      if (value > 0xFFFFFFFFu) {
        overflow = true;
        value = 0x100000000u;
      }
      ++d;
    }
    if (d == digits_start) {
      out.push_back('&');
      continue;
    }
    const bool bad =
        overflow || value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF;
    append_utf8(out, bad ? 0xFFFD : char32_t(value));
    i = d + (d < s.size() && s[d] == ';');
  }
  out.append(s.substr(std::min(i, s.size())));
  return out;
}

bool css_allowed(std::string_view css) {
  std::string squeezed = strip_blank(css);
  for (char& c : squeezed)
    c = ascii_lower(c);
  for (std::string_view bad :
       {"expression(", "javascript:", "vbscript:", "data:", "@import", "url(", "image-set(",
        "behavior:", "-moz-binding", "</", "\\", "<"}) {
    if (squeezed.find(bad) != std::string::npos) return false;
  }
  return true;
}

bool style_allowed(std::string_view css) {
  bool closed = false;
  const std::string plain = without_css_comments(css, closed);
  return closed && css_allowed(css) && css_allowed(plain);
}

bool allowed_url(std::string_view url, bool image) {
  const std::string decoded = decode_entities(url);
  std::string u;
  u.reserve(decoded.size());
  for (size_t i = 0; i < decoded.size();) {
    const Utf8Char c = decode_utf8(decoded, i);
    if (c.cp > 0x20 && !control(c.cp) && !white_space(c.cp)) {
      if (c.len == 1) {
        u.push_back(ascii_lower(decoded[i]));
      } else {
        u.append(decoded, i, c.len);
      }
    }
    i += c.len;
  }
  const size_t colon = u.find(':');
  if (colon != std::string::npos && u.find_first_of("/?#&") > colon) {
    const std::string_view scheme = std::string_view(u).substr(0, colon);
    if (member(scheme, {"http", "https", "mailto", "tel", "cid"})) return true;
    if (!image || scheme != "data" || !u.starts_with("data:image/")) return false;
    const std::string_view type = std::string_view(u).substr(11);
    for (std::string_view t : {"png", "jpeg", "jpg", "gif", "webp"}) {
      if (type.starts_with(t) && type.size() > t.size() &&
          (type[t.size()] == ';' || type[t.size()] == ','))
        return true;
    }
    return false;
  }
  if (u.size() <= 1) return true;
  if (authority_relative(u)) return false;
  return u.find('&') == std::string::npos;
}

std::string sanitize_html(std::string_view input) {
  if (input.size() > kSanitizeLimit) input = input.substr(0, char_floor(input, kSanitizeLimit));
  std::string without_nul;
  if (input.find('\0') != std::string_view::npos) {
    without_nul = strip_nul(input);
    input = without_nul;
  }
  const std::string_view s = input;
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t lt = s.find('<', pos);
    if (lt == std::string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, lt - pos));
    pos = lt;
    const std::string_view rest = s.substr(pos);
    const char next = rest.size() > 1 ? rest[1] : '\0';
    if (rest.starts_with("<!--")) {
      if (rest.starts_with("<!-->")) {
        pos += 5;
        continue;
      }
      if (rest.starts_with("<!--->")) {
        pos += 6;
        continue;
      }
      size_t end = std::string_view::npos;
      for (size_t d = s.find("--", pos + 4); d != std::string_view::npos; d = s.find("--", d + 1)) {
        if (s.substr(d + 2, 1) == ">") {
          end = d + 3;
          break;
        }
        if (s.substr(d + 2, 2) == "!>") {
          end = d + 4;
          break;
        }
      }
      if (end == std::string_view::npos) break;
      pos = end;
    } else if (starts_with_nocase(rest, "<![cdata[")) {
      const size_t end = s.find("]]>", pos + 9);
      if (end == std::string_view::npos) break;
      pos = end + 3;
    } else if (next == '!' || next == '?' ||
               (next == '/' && (rest.size() < 3 || !ascii_letter(rest[2])))) {
      const size_t gt = s.find('>', pos + 2);
      if (gt == std::string_view::npos) break;
      pos = gt + 1;
    } else if (next == '/') {
      const std::optional<Tag> tag = parse_tag(s.substr(pos + 2));
      if (!tag) break;
      if (!dropped_with_content(tag->name) && !dropped_tag_only(tag->name))
        out += "</" + tag->name + ">";
      pos += 2 + tag->end;
    } else if (ascii_letter(next)) {
      const std::optional<Tag> tag = parse_tag(s.substr(pos + 1));
      if (!tag) break;
      const size_t content = pos + 1 + tag->end;
      if (dropped_with_content(tag->name)) {
        const std::optional<ContentEnd> end = content_end(s, content, tag->name);
        if (!end) break;
        if (tag->name == "style" && !tag->self_closing) {
          const std::string_view css = s.substr(content, end->end_tag - content);
          if (style_allowed(css) && style_allowed(decode_entities(css))) {
            write_start_tag(*tag, out);
            out += css;
            out += "</style>";
          }
        }
        pos = end->after;
      } else {
        if (!dropped_tag_only(tag->name)) write_start_tag(*tag, out);
        pos = content;
      }
    } else {
      out += "&lt;";
      pos += 1;
    }
  }
  return out;
}

}  // namespace quon::edit::html
