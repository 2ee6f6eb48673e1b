// The update manifest: the published JSON document naming the newest version and, per
// platform, its archive and signature; and the decision whether it offers this build more.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/updater/error.h"
#include "apps/desktop/updater/version.h"

namespace vorlane::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
  friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

// What a manifest offers to this build.
struct AvailableUpdate {
  std::string version;  // canonical text of the normalised version
  std::string notes;    // trimmed
  std::string url;
  std::string signature;
  std::optional<std::string> pub_date;
  friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

struct Manifest {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry> platforms;

  // BadResponse carrying the JSON reader's message on any structural fault.
  static std::expected<Manifest, Error> parse(std::string_view body);

  // Nothing when the manifest's version does not rank above `current`.
  std::expected<std::optional<AvailableUpdate>, Error> update_for(const Version& current,
                                                                  std::string_view platform) const;
};

namespace manifest {

// Trims white space and leading "v" letters, then parses; BadResponse "versão '{}': {}".
std::expected<Version, Error> parse_version(std::string_view text);

}  // namespace manifest
}  // namespace vorlane::updater
