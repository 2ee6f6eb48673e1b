// Check, download and install in sequence, over a loopback HTTPS server.
#include <gtest/gtest.h>
#include <httplib.h>

#include "apps/desktop/updater/tests/support.h"
#include "apps/desktop/updater/updater.h"

namespace vorlane::updater {
namespace {

namespace fs = std::filesystem;
using testing::quote;
using testing::read_file;
using testing::run;
using testing::write_file;

class Flow : public ::testing::Test {
 protected:
  Flow() : key_(dir_ / "key"), server_([this](httplib::Server& s) { routes(s); }) {
    write_file(dir_ / "src/Vorlane.app/Contents/Info.plist", "new plist");
    write_file(dir_ / "src/Vorlane.app/Contents/MacOS/Vorlane", "new");
    run("tar -czf " + quote(archive_) + " -C " + quote(dir_ / "src") + " Vorlane.app");
    archive_bytes_ = read_file(archive_);
    manifest_ = R"({"version": "0.4.0", "notes": "Novidades", "platforms": {"darwin-aarch64":
        {"url": ")" +
                server_.url("/releases/Vorlane.app.tar.gz") + R"(", "signature": ")" +
                key_.sign(archive_) + R"("}}})";

    write_file(installed_ / "Contents/Info.plist", "old plist");
    write_file(installed_ / "Contents/MacOS/Vorlane", "old");
    settings_.manifest_urls = {server_.url("/latest.json")};
    settings_.public_key = key_.public_key();
    settings_.ca_file = testing::test_certificate().cert.string();
  }

  void routes(httplib::Server& s) {
    s.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_, "application/json");
    });
    s.Get("/releases/Vorlane.app.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive_bytes_, "application/gzip");
    });
  }

  testing::TempDir dir_;
  testing::MinisignKey key_;
  fs::path archive_ = dir_ / "release.tar.gz";
  std::string archive_bytes_;
  std::string manifest_;
  fs::path installed_ = dir_ / "Applications/Vorlane.app";
  Settings settings_;
  testing::LoopbackServer server_;
};

TEST_F(Flow, ChecksDownloadsAndInstallsASignedRelease) {
  Updater updater(settings_);
  auto update = updater.check();
  ASSERT_TRUE(update && *update);
  EXPECT_EQ((*update)->notes, "Novidades");
  auto path = updater.download(**update, dir_ / "tmp/vorlane-update", nullptr);
  ASSERT_TRUE(path) << path.error().message();
  std::string signature = read_file(Updater::signature_path(*path));
  auto installed =
      updater.install_at(*path, installed_ / "Contents/MacOS/Vorlane", signature, false, false);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(read_file(installed_ / "Contents/MacOS/Vorlane"), "new");
}

TEST_F(Flow, AnArchiveSwappedAfterTheDownloadIsNotInstalled) {
  Updater updater(settings_);
  auto update = updater.check();
  ASSERT_TRUE(update && *update);
  auto path = updater.download(**update, dir_ / "tmp/vorlane-update", nullptr);
  ASSERT_TRUE(path) << path.error().message();

  // Another well-formed bundle takes the verified archive's place before the install.
  write_file(dir_ / "src/Vorlane.app/Contents/MacOS/Vorlane", "unsigned code");
  run("tar -czf " + quote(*path) + " -C " + quote(dir_ / "src") + " Vorlane.app");
  std::string signature = read_file(Updater::signature_path(*path));
  auto installed =
      updater.install_at(*path, installed_ / "Contents/MacOS/Vorlane", signature, false, false);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().kind(), Error::Kind::BadSignature);
  EXPECT_EQ(read_file(installed_ / "Contents/MacOS/Vorlane"), "old");
}

}  // namespace
}  // namespace vorlane::updater
