// What the updater is built with: addresses, the trusted key, limits and the external
// programs it starts. The built-in values come from the build; tests pass their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::updater {

// The application's version: the one constant the updater, the backend and the shell use.
inline constexpr std::string_view kAppVersion = "0.3.5";

struct Settings {
  std::vector<std::string> manifest_urls;  // tried in order
  std::string public_key;                  // base64 of a minisign public key file
  std::string platform = "darwin-aarch64";
  std::string current_version = std::string(kAppVersion);
  bool require_https = true;
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds read_timeout{30};  // longest wait for more data from the connection
  std::string ca_file;                    // extra trusted certificates; empty: the system's
  uint64_t max_archive_bytes = 419'430'400;
  size_t max_manifest_bytes = 1'048'576;
  std::filesystem::path codesign_program = "/usr/bin/codesign";
  std::filesystem::path shell_program = "/bin/sh";
  std::filesystem::path open_program = "/usr/bin/open";

  // The values this build was configured with.
  static Settings built_in();
};

}  // namespace vorlane::updater
