// Updater::download against loopback HTTPS servers, with signatures made by minisign.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "apps/desktop/updater/tests/support.h"
#include "apps/desktop/updater/updater.h"

namespace vorlane::updater {
namespace {

namespace fs = std::filesystem;
using testing::MinisignKey;
using testing::TempDir;

std::string archive_bytes(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i)
    s += static_cast<char>((i * 131 + i / 7) % 256);
  return s;
}

std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) out.push_back(e.path());
  }
  return out;
}

class Download : public ::testing::Test {
 protected:
  Download() : key_(dir_ / "key"), server_([this](httplib::Server& s) { routes(s); }) {
    testing::write_file(dir_ / "archive", content_);
    signature_ = key_.sign(dir_ / "archive");
    settings_.public_key = key_.public_key();
    settings_.ca_file = testing::test_certificate().cert.string();
    settings_.read_timeout = std::chrono::seconds(5);
  }

  void routes(httplib::Server& s) {
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "application/gzip", [this](size_t, size_t, httplib::DataSink&) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stall_released_ && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
      });
    });
    s.Get("/length/(\\d+)/sends/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      size_t announced = std::stoull(req.matches[1]);
      size_t sends = std::stoull(req.matches[2]);
      res.set_content_provider(announced, "application/gzip",
                               [sends](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= sends) return false;  // closes the connection
                                 std::string part(std::min<size_t>(sends - offset, 65536), 'x');
                                 return sink.write(part.data(), part.size());
                               });
    });
    s.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      size_t size = std::stoull(req.matches[1]);
      res.set_chunked_content_provider(
          "application/gzip", [size](size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
              sink.done();
              return true;
            }
            std::string part(std::min<size_t>(size - offset, 50000), 'y');
            return sink.write(part.data(), part.size());
          });
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(content_, "application/gzip");
    });
  }

  AvailableUpdate update_at(const std::string& path) const {
    return AvailableUpdate{"0.4.0", "", server_.url(path), signature_, std::nullopt};
  }

  void expect_nothing_left() { EXPECT_TRUE(files_below(dest()).empty()); }

  fs::path dest() const { return dir_ / "work" / "vorlane-update"; }

  TempDir dir_;
  std::atomic<bool> stall_released_ = false;
  MinisignKey key_;
  std::string content_ = archive_bytes(300'000);
  std::string signature_;
  Settings settings_;
  testing::LoopbackServer server_;
};

TEST_F(Download, StreamsTheArchiveReportsEachChunkAndKeepsItOnceVerified) {
  std::vector<std::pair<uint64_t, std::optional<uint64_t>>> calls;
  bool partial_seen = false;
  Updater updater(settings_);
  auto path = updater.download(update_at("/releases/Vorlane-0.4.0.tar.gz"), dest(),
                               [&](uint64_t received, std::optional<uint64_t> total) {
                                 calls.emplace_back(received, total);
                                 for (const auto& f : files_below(dest())) {
                                   partial_seen |= f.filename() == "Vorlane-0.4.0.tar.gz.partial";
                                 }
                               });
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path->filename(), "Vorlane-0.4.0.tar.gz");
  EXPECT_EQ(testing::read_file(*path), content_);
  EXPECT_TRUE(partial_seen);
  EXPECT_FALSE(fs::exists(fs::path(path->string() + ".partial")));

  ASSERT_GE(calls.size(), 5u);  // 300,000 bytes in pieces of at most 65,536
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, content_.size());
    if (i > 0) {
      EXPECT_GT(calls[i].first, calls[i - 1].first);
      EXPECT_LE(calls[i].first - calls[i - 1].first, 65536u);
    }
  }
  EXPECT_EQ(calls.back().first, content_.size());
}

TEST_F(Download, KeepsTheArchiveInAFreshPrivateFolderWithItsSignature) {
  Updater updater(settings_);
  auto first = updater.download(update_at("/a.tar.gz"), dest(), nullptr);
  auto second = updater.download(update_at("/a.tar.gz"), dest(), nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->parent_path().parent_path(), dest());
  EXPECT_NE(first->parent_path(), second->parent_path());
  struct stat st {};
  ASSERT_EQ(::stat(first->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(testing::read_file(Updater::signature_path(*first)), signature_);
}

TEST_F(Download, TakesWriteAccessForOthersAwayFromItsOwnDestination) {
  fs::create_directories(dest());
  fs::permissions(dest(), fs::perms::all);  // 0777 without the sticky bit
  auto path = Updater(settings_).download(update_at("/a.tar.gz"), dest(), nullptr);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(fs::status(dest()).permissions(), fs::perms(0755));
}

TEST_F(Download, RefusesADestinationOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  fs::create_directories(dest());
  ASSERT_EQ(::chown(dest().c_str(), 65534, 65534), 0);  // nobody; the tests run as root
  auto path = Updater(settings_).download(update_at("/a.tar.gz"), dest(), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::Disk);
  EXPECT_EQ(path.error().detail(), dest().string() + " pertence a outro usuário");
  expect_nothing_left();
}

TEST_F(Download, RefusesAddressesWithoutHttpsBeforeAnyRequest) {
  for (std::string url : {"http://127.0.0.1:1/a.tar.gz", "HTTPS://127.0.0.1:1/a.tar.gz"}) {
    AvailableUpdate update{"0.4.0", "", url, signature_, std::nullopt};
    auto path = Updater(settings_).download(update, dest(), nullptr);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().kind(), Error::Kind::NotHttps);
    EXPECT_EQ(path.error().detail(), url);
    EXPECT_FALSE(fs::exists(dest()));
  }
}

TEST_F(Download, AnnouncedSizeAboveTheLimitIsRefusedBeforeAnyFileExists) {
  bool progressed = false;
  auto path =
      Updater(settings_).download(update_at("/length/419430401/sends/0"), dest(),
                                  [&](uint64_t, std::optional<uint64_t>) { progressed = true; });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::TooLarge);
  EXPECT_FALSE(progressed);
  expect_nothing_left();
}

TEST_F(Download, AnnouncedSizeAtTheLimitIsAccepted) {
  // Accepted, so the download starts; the server then stops early.
  std::optional<uint64_t> total;
  auto path = Updater(settings_).download(update_at("/length/419430400/sends/1000"), dest(),
                                          [&](uint64_t, std::optional<uint64_t> t) { total = t; });
  ASSERT_FALSE(path);
  EXPECT_EQ(total, 419'430'400u);
  EXPECT_EQ(path.error().message(),
            "Não foi possível falar com o servidor de atualizações: o download terminou antes do "
            "fim.");
  expect_nothing_left();
}

TEST_F(Download, UnannouncedBodyBeyondTheLimitIsCutOffAndRemoved) {
  settings_.max_archive_bytes = 1'000'000;
  uint64_t last = 0;
  std::optional<uint64_t> total = 1;
  auto path = Updater(settings_).download(update_at("/chunked/1000001"), dest(),
                                          [&](uint64_t received, std::optional<uint64_t> t) {
                                            last = received;
                                            total = t;
                                          });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::TooLarge);
  EXPECT_FALSE(total);
  EXPECT_LE(last, 1'000'000u);
  EXPECT_GT(last, 900'000u);
  expect_nothing_left();
}

TEST_F(Download, UnannouncedBodyAtTheLimitIsVerified) {
  settings_.max_archive_bytes = 1'000'000;
  auto path = Updater(settings_).download(update_at("/chunked/1000000"), dest(), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::BadSignature);  // it got that far
  expect_nothing_left();
}

TEST_F(Download, ConnectionClosedHalfwayIsANetworkFailure) {
  auto path =
      Updater(settings_).download(update_at("/length/200000/sends/100000"), dest(), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::Network);
  EXPECT_EQ(path.error().detail(), "o download terminou antes do fim");
  expect_nothing_left();
}

TEST_F(Download, ArchiveThatDoesNotMatchItsSignatureLeavesNothing) {
  MinisignKey other(dir_ / "other");
  Settings s = settings_;
  s.public_key = other.public_key();
  auto path = Updater(s).download(update_at("/a.tar.gz"), dest(), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::BadSignature);
  expect_nothing_left();

  testing::write_file(dir_ / "other-file", "something else");
  AvailableUpdate forged = update_at("/a.tar.gz");
  forged.signature = key_.sign(dir_ / "other-file");
  path = Updater(settings_).download(forged, dest(), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::BadSignature);
  expect_nothing_left();
}

TEST_F(Download, ErrorStatusNamesTheStatus) {
  auto path = Updater(settings_).download(update_at("/missing"), dest(), nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(),
            "Não foi possível falar com o servidor de atualizações: o servidor respondeu 404.");
  expect_nothing_left();
}

TEST_F(Download, ServerThatStopsSendingTimesOut) {
  settings_.read_timeout = std::chrono::seconds(1);
  auto path = Updater(settings_).download(update_at("/stall"), dest(), nullptr);
  stall_released_ = true;
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), Error::Kind::Network);
  expect_nothing_left();
}

TEST(ArchiveFileName, KeepsOnlySafeCharactersOfTheLastSegment) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"https://h/r/Vorlane-0.4.0.tar.gz", "Vorlane-0.4.0.tar.gz"},
      {"https://h/r/", "vorlane-update"},
      {"https://h/r/...", "vorlane-update"},
      {"https://h/r/..hidden.tgz", "hidden.tgz"},
      {"https://h/r/Vorlane Atualização_1.tgz", "VorlaneAtualizao_1.tgz"},
      {"https://h/r/a.tgz?name=../../evil#frag", "a.tgz"},
      {"https://h/r/a.tgz#x/y", "a.tgz"},
      {"https://h/r/%2e%2e%2fb", "2e2e2fb"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(archive_file_name(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace vorlane::updater
