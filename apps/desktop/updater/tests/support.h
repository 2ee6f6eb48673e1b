// Test helpers: running the oracle tools (minisign, tar, Python's tarfile, openssl) and a
// loopback HTTPS server with a certificate of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/testing/loopback_http_server.h"
#include "base/testing/temp_dir.h"

namespace vorlane::updater::testing {

namespace fs = std::filesystem;

using base::testing::TempDir;

// Runs a shell command; fails the current test (and returns false) on a non-zero status.
bool run(const std::string& command);
std::string quote(const fs::path& p);
void write_file(const fs::path& path, const std::string& contents);
std::string read_file(const fs::path& path);
std::string base64(const std::string& bytes);

// A key pair made by the minisign tool; signatures come back as the manifest carries them.
class MinisignKey {
 public:
  explicit MinisignKey(const fs::path& dir);
  const std::string& public_key() const { return public_b64_; }  // base64 of the .pub file
  // The .minisig file made for `file`, as written by minisign.
  std::string sign_file(const fs::path& file, const std::string& trusted_comment = "release",
                        bool legacy = false) const;
  std::string sign(const fs::path& file, const std::string& trusted_comment = "release",
                   bool legacy = false) const {
    return base64(sign_file(file, trusted_comment, legacy));
  }

 private:
  fs::path dir_;
  fs::path secret_;
  std::string public_b64_;
};

// A self-signed certificate for 127.0.0.1, made once per test run by openssl.
struct Certificate {
  fs::path cert;
  fs::path key;
};
const Certificate& test_certificate();

// The shared loopback server serving the test's routes, over TLS with the test certificate
// unless told otherwise.
class LoopbackServer : public base::testing::LoopbackHttpServer {
 public:
  explicit LoopbackServer(const Routes& routes, bool tls = true)
      : LoopbackHttpServer(routes, tls ? std::optional(Tls{test_certificate().cert.string(),
                                                           test_certificate().key.string()})
                                       : std::nullopt) {}
};

}  // namespace vorlane::updater::testing
