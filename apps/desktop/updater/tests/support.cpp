// Test helpers on the real tools.
#include "apps/desktop/updater/tests/support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorlane::updater::testing {

bool run(const std::string& command) {
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

std::string quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string())
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void write_file(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

MinisignKey::MinisignKey(const fs::path& dir) : dir_(dir), secret_(dir / "key.sec") {
  fs::create_directories(dir);
  fs::path pub = dir / "key.pub";
  run("minisign -G -W -p " + quote(pub) + " -s " + quote(secret_) + " >/dev/null");
  public_b64_ = base64(read_file(pub));
}

std::string MinisignKey::sign_file(const fs::path& file, const std::string& trusted_comment,
                                   bool legacy) const {
  fs::path sig = file;
  sig += ".minisig-made";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quote(secret_) + " -m " +
      quote(file) + " -x " + quote(sig) + " -t " + quote(trusted_comment) + " >/dev/null");
  std::string text = read_file(sig);
  fs::remove(sig);
  return text;
}

const Certificate& test_certificate() {
  static const Certificate cert = [] {
    static TempDir dir;
    Certificate c{dir / "cert.pem", dir / "key.pem"};
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
        " -keyout " +
        quote(c.key) + " -out " + quote(c.cert) + " 2>/dev/null");
    return c;
  }();
  return cert;
}

}  // namespace vorlane::updater::testing
