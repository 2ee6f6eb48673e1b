// The self-updater: checks the manifest addresses for a newer build, downloads and verifies
// its archive, and installs it in place of the running bundle. Every call blocks.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/updater/error.h"
#include "apps/desktop/updater/http_client.h"
#include "apps/desktop/updater/manifest.h"
#include "apps/desktop/updater/settings.h"
#include "apps/desktop/updater/version.h"

namespace vorlane::updater {

// The archive's file name from its address: the last path segment without query or fragment,
// only ASCII letters, digits, "-", "." and "_", no leading dots; "vorlane-update" when empty.
std::string archive_file_name(std::string_view url);

class Updater {
 public:
  // Bytes received so far and the announced total, after every chunk written.
  using Progress = std::function<void(uint64_t received, std::optional<uint64_t> total)>;

  Updater();  // the build's settings
  explicit Updater(Settings settings);

  // Nothing when no address offers a newer version.
  std::expected<std::optional<AvailableUpdate>, Error> check() const;

  // Streams the archive into a fresh private folder inside `destination` and gives its path
  // once the signature holds. The signature is kept beside it for install().
  std::expected<std::filesystem::path, Error> download(const AvailableUpdate& update,
                                                       const std::filesystem::path& destination,
                                                       const Progress& progress) const;

  // Installs an archive made by download() over the running bundle and starts the relaunch.
  std::expected<void, Error> install(const std::filesystem::path& archive) const;

  // The install steps for a given executable path. The archive is checked against
  // `signature` before anything is unpacked, and its bytes again as they are unpacked.
  std::expected<void, Error> install_at(const std::filesystem::path& archive,
                                        const std::filesystem::path& executable,
                                        std::string_view signature, bool verify_code_signature,
                                        bool relaunch) const;

  const Version& current_version() const { return current_; }
  const Settings& settings() const { return settings_; }

  // Where download() keeps the signature of the archive at `archive`.
  static std::filesystem::path signature_path(const std::filesystem::path& archive);

 private:
  bool accepts(std::string_view url) const;

  Settings settings_;
  Version current_;
  HttpClient agent_;
};

}  // namespace vorlane::updater
