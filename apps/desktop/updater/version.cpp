// Parsing and ordering of semantic versions.
#include "apps/desktop/updater/version.h"

#include <fmt/core.h>

#include <vector>

namespace vorlane::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Reads one of the three numeric parts and the separator that must follow it.
std::expected<uint64_t, std::string> read_number(std::string_view& rest, const char* what) {
  size_t n = 0;
  while (n < rest.size() && is_digit(rest[n]))
    ++n;
  if (n == 0) {
    if (rest.empty()) return std::unexpected(fmt::format("unexpected end of input in {}", what));
    return std::unexpected(fmt::format("unexpected character '{}' in {}", rest[0], what));
  }
  if (n > 1 && rest[0] == '0') return std::unexpected(fmt::format("leading zero in {}", what));
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t digit = static_cast<uint64_t>(rest[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return std::unexpected(fmt::format("{} is too large", what));
    }
    value = value * 10 + digit;
  }
  rest.remove_prefix(n);
  return value;
}

std::expected<void, std::string> check_identifiers(std::string_view list, bool pre) {
  const char* what = pre ? "pre-release" : "build metadata";
  for (std::string_view id : split_dots(list)) {
    if (id.empty()) return std::unexpected(fmt::format("empty identifier in {}", what));
    for (char c : id) {
      if (!is_ident_char(c)) {
        return std::unexpected(fmt::format("unexpected character '{}' in {}", c, what));
      }
    }
    if (pre && id.size() > 1 && id[0] == '0' && all_digits(id)) {
      return std::unexpected("leading zero in a numeric pre-release identifier");
    }
  }
  return {};
}

// Two all-digit texts by value, of any length.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  size_t za = a.find_first_not_of('0');
  size_t zb = b.find_first_not_of('0');
  std::string_view va = za == std::string_view::npos ? std::string_view{} : a.substr(za);
  std::string_view vb = zb == std::string_view::npos ? std::string_view{} : b.substr(zb);
  if (va.size() != vb.size()) return va.size() <=> vb.size();
  int c = va.compare(vb);
  return c <=> 0;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b, bool pre) {
  std::vector<std::string_view> ia = split_dots(a);
  std::vector<std::string_view> ib = split_dots(b);
  for (size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    bool na = all_digits(ia[i]);
    bool nb = all_digits(ib[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (na && nb) {
      order = compare_numeric(ia[i], ib[i]);
      // In build metadata, equal values with fewer leading zeros come first.
      if (order == 0 && !pre) order = ia[i].size() <=> ib[i].size();
    } else if (na != nb) {
      order = na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = ia[i].compare(ib[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  return ia.size() <=> ib.size();
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semantic version");
  Version v;
  std::string_view rest = text;
  auto major = read_number(rest, "major version number");
  if (!major) return std::unexpected(major.error());
  if (rest.empty() || rest[0] != '.') {
    return std::unexpected(rest.empty() ? "unexpected end of input after major version number"
                                        : "expected '.' after major version number");
  }
  rest.remove_prefix(1);
  auto minor = read_number(rest, "minor version number");
  if (!minor) return std::unexpected(minor.error());
  if (rest.empty() || rest[0] != '.') {
    return std::unexpected(rest.empty() ? "unexpected end of input after minor version number"
                                        : "expected '.' after minor version number");
  }
  rest.remove_prefix(1);
  auto patch = read_number(rest, "patch version number");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;

  if (!rest.empty() && rest[0] == '-') {
    rest.remove_prefix(1);
    size_t end = rest.find('+');
    std::string_view pre = rest.substr(0, end);
    if (auto ok = check_identifiers(pre, true); !ok) return std::unexpected(ok.error());
    v.pre = std::string(pre);
    rest.remove_prefix(pre.size());
  }
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
    if (auto ok = check_identifiers(rest, false); !ok) return std::unexpected(ok.error());
    v.build = std::string(rest);
    rest = {};
  }
  if (!rest.empty()) {
    return std::unexpected(
        fmt::format("unexpected character '{}' after patch version number", rest[0]));
  }
  return v;
}

std::string Version::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre.empty()) {
    if (auto c = compare_identifiers(a.pre, b.pre, true); c != 0) return c;
  }
  // Build metadata breaks the remaining tie; none ranks lowest.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build, false);
}

}  // namespace vorlane::updater
