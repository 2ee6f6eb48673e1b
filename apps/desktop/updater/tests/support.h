// Test helpers: temporary folders, running the oracle tools (minisign, tar, Python's tarfile,
// openssl) and a loopback HTTP(S) server.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace vorlane::updater::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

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

// An HTTPS (or plain HTTP) server on 127.0.0.1 with a port of its own.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes, bool tls = true);
  ~LoopbackServer();
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_;
};

}  // namespace vorlane::updater::testing
