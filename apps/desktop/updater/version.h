// Semantic versions (2.0.0 syntax) with the updater's total order, in which build metadata
// breaks ties instead of being ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorlane::updater {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // dot-separated pre-release identifiers, "" when none
  std::string build;  // dot-separated build identifiers, "" when none

  // Strict MAJOR.MINOR.PATCH[-PRE][+BUILD]; the error is a short English reason.
  static std::expected<Version, std::string> parse(std::string_view text);

  // Canonical text, e.g. "1.2.0-rc.1+abc".
  std::string text() const;

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

}  // namespace vorlane::updater
