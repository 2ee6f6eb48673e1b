// The name interner and its path normalisation.
#include "quon/instrument/names.h"

#include <algorithm>

#include "base/fnv.h"
#include "base/unicode_char.h"

namespace quon::instrument::names {

namespace {

constexpr size_t kSegmentBytes = 32;

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes of the UTF-8 character that begins with `lead`.
size_t char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Decoded in place, so that names of repeated routes allocate nothing.
bool has_white_space(std::string_view segment) {
  for (size_t i = 0; i < segment.size();) {
    const auto lead = static_cast<unsigned char>(segment[i]);
    const size_t n = std::min(char_length(lead), segment.size() - i);
    // ASCII's white space is tab to carriage return and the space.
    if (n == 1) {
      if (lead == ' ' || (lead >= '\t' && lead <= '\r')) return true;
      ++i;
      continue;
    }
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(segment[i + k]) & 0x3F);
    if (base::is_white_space(c)) return true;
    i += n;
  }
  return false;
}

void push(std::string& out, size_t begin, char c) {
  if (c == '*' && out.size() > begin && out.back() == '*') return;
  out.push_back(c);
}

void rewrite(std::string_view segment, std::string& out) {
  const size_t begin = out.size();
  if (has_white_space(segment)) {
    out.push_back('~');
    return;
  }
  size_t i = 0;
  while (i < segment.size()) {
    if (ascii_alnum(segment[i])) {
      size_t end = i;
      bool digit = false;
      while (end < segment.size() && ascii_alnum(segment[end]))
        digit |= segment[end++] <= '9';
      if (digit && end - i >= 8) {
        push(out, begin, '*');
      } else {
        for (size_t k = i; k < end; ++k)
          push(out, begin, segment[k] <= '9' ? '*' : segment[k]);
      }
      i = end;
      continue;
    }
    const char c = segment[i];
    if (c == '-' || c == '.' || c == ':' || c == '_') {
      out.push_back(c);
      ++i;
      continue;
    }
    // Any other character, ASCII or not, becomes one "_".
    out.push_back('_');
    i += char_length(static_cast<unsigned char>(c));
  }
  // Every byte written is ASCII, so any cut falls on a character boundary.
  if (out.size() - begin > kSegmentBytes) out.resize(begin + kSegmentBytes);
}

}  // namespace

void normalise(std::string_view path, size_t limit, std::string& out) {
  // The kept segments, found from the end without allocating.
  size_t kept = 0;
  size_t first = path.size();
  for (size_t end = path.size(); kept < limit;) {
    const size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment.front() != '#') {
      ++kept;
      first = start;
    }
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  bool any = false;
  size_t i = first;
  while (kept > 0 && i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(i, slash - i);
    i = slash + 1;
    if (segment.empty() || segment.front() == '#') continue;
    if (any) out.push_back('/');
    rewrite(segment, out);
    any = true;
    --kept;
  }
}

Name Names::fixed(std::string_view text) {
  return intern(text);
}

Name Names::route(std::optional<std::string_view> route, std::optional<std::string_view> modal) {
  scratch_.clear();
  if (route) normalise(*route, 3, scratch_);
  if (scratch_.empty()) scratch_ = "root";
  if (modal) {
    scratch_ += "+modal:";
    const size_t before = scratch_.size();
    normalise(*modal, 1, scratch_);
    if (scratch_.size() == before) scratch_.push_back('*');
  }
  return intern(scratch_);
}

Name Names::control(std::string_view text) {
  scratch_.clear();
  normalise(text, 4, scratch_);
  return intern(scratch_);
}

Name Names::intern(std::string_view text) {
  const uint64_t hash = base::fnv1a64(text);
  auto found = names_.find(hash);
  if (found == names_.end())
    found = names_.emplace(hash, std::make_shared<const std::string>(text)).first;
  return {found->second, hash};
}

}  // namespace quon::instrument::names
