// Opening media: extensions, probing through the transform, the foreign path over a loopback
// HTTP server with header fields, its status failures, sniffing after a refused probe, and the
// download's limits against servers that never stop, stall or announce too much.
#include "quon/media/video_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/testing/loopback_http_server.h"
#include "base/testing/loopback_listener.h"
#include "base/testing/temp_dir.h"
#include "quon/media/tests/media_clips.h"

namespace quon::media::video::macos {
namespace {

using testing::clip;
using testing::read_bytes;

TEST(MediaSources, ExtensionsOfTheLastPathSegment) {
  struct Case {
    MediaSource source;
    std::optional<std::string> ext;
  };
  const Case cases[] = {
      {MediaSource::url("https://host/a/clip.OGG?x=1.mp3#y.wav"), "ogg"},
      {MediaSource::url("https://host"), std::nullopt},
      {MediaSource::url("https://host/"), std::nullopt},
      {MediaSource::url("https://host/a/name."), std::nullopt},
      {MediaSource::url("clips/b.WebM"), "webm"},
      {MediaSource::file("/tmp/x/.ogg"), "ogg"},
      {MediaSource::file("/tmp/x/"), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extension(c.source), c.ext);
  EXPECT_TRUE(is_foreign_ext(MediaSource::url("https://h/a.webm"), true));
  EXPECT_FALSE(is_foreign_ext(MediaSource::url("https://h/a.webm"), false));
}

TEST(MediaSources, ProbesReportDisplaySizesIntervalsAndMessages) {
  ForeignCell cell;
  auto plain = open(MediaSource::file(clip("clip.mp4")), {}, false, cell);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->meta.size, (std::pair{160u, 90u}));
  EXPECT_NEAR(plain->meta.frame_interval, 1.0 / 30, 1e-12);
  EXPECT_NEAR(plain->meta.duration, 2, 1e-9);
  auto rotated = open(MediaSource::file(clip("rotated.mp4")), {}, false, cell);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->meta.size, (std::pair{90u, 160u}));
  struct Case {
    MediaSource source;
    bool audio;
    std::string error;
  };
  const Case cases[] = {
      {MediaSource::file("/nonexistent/x.mp4"), false, "no such file: /nonexistent/x.mp4"},
      {MediaSource::url("not a url"), false, "invalid URL: not a url"},
      {MediaSource::file(clip("speech.wav")), false, "no playable video track"},
      {MediaSource::file(clip("clip.mp4")), true,
       "no playable audio track (unreachable, or a format AVFoundation can't read)"},
  };
  for (const Case& c : cases) {
    ForeignCell fresh;
    auto got = open(c.source, {}, c.audio, fresh);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

class Served : public ::testing::Test {
 protected:
  base::testing::LoopbackHttpServer server{
      [this](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/a/clip.OGG" || req.path == "/sound.mp3") {
          res.set_content(std::string(opus.begin(), opus.end()), "application/octet-stream");
        } else if (req.path == "/noise.mp3") {
          res.set_content(std::string(4096, 'x'), "audio/mpeg");
        } else {
          res.status = 404;
        }
      }};
  std::vector<uint8_t> opus = read_bytes(clip("speech.opus"));
};

TEST_F(Served, OggAudioIsFetchedWithItsHeaderFieldsAndDecoded) {
  ForeignCell cell;
  auto got =
      open(MediaSource::url(server.url("/a/clip.OGG?x#y")), {{"X-Token", "secret"}}, true, cell);
  ASSERT_TRUE(got) << got.error();
  EXPECT_GT(got->meta.duration, 1.0);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].header("X-Token"), "secret");
  // The cell keeps the decoded file: a second opening fetches nothing.
  ASSERT_TRUE(open(MediaSource::url(server.url("/a/clip.OGG")), {}, true, cell));
  EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(Served, StatusFailuresAndSniffing) {
  struct Case {
    const char* path;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"/missing.ogg", "HTTP 404"},
      // Ogg under another name: the probe refuses it, the sniffed download decodes it.
      {"/sound.mp3", std::nullopt},
      // Neither: the probe's message, not the download's.
      {"/noise.mp3", "no playable audio track (unreachable, or a format AVFoundation can't read)"},
      {"/missing.mp3",
       "no playable audio track (unreachable, or a format AVFoundation can't read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ForeignCell cell;
    auto got = open(MediaSource::url(server.url(c.path)), {}, true, cell);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      EXPECT_TRUE(got) << got.error();
    }
  }
}

// Answers each connection on its own thread with `respond` (given the socket), for bodies no
// HTTP library would send.
class RawServer {
 public:
  explicit RawServer(std::function<void(int)> respond) : respond_(std::move(respond)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = listener_.accept(std::chrono::milliseconds(50));
        if (fd < 0) continue;
        base::testing::read_request_head(fd, std::chrono::seconds(5));
        respond_(fd);
        ::close(fd);
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url(const std::string& path) const { return listener_.base() + path; }

 private:
  base::testing::LoopbackListener listener_;
  std::function<void(int)> respond_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits until the client hangs up (or 20 s pass, far past any time-out of these tests).
void until_closed(int fd) {
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  while (::poll(&p, 1, 20000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

TEST(MediaDownloads, EndlessSlowAndOverannouncedBodiesFailWithinTheLimits) {
  os::foundation::LoadLimits limits;
  limits.max_bytes = 1 << 20;
  limits.connect_timeout = std::chrono::milliseconds(2000);
  limits.timeout = std::chrono::milliseconds(300);
  struct Case {
    const char* name;
    std::function<void(int)> respond;
    std::string error;
  };
  const Case cases[] = {
      {"endless",
       [](int fd) {
         base::testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\n\r\n");
         const std::string chunk(65536, 'x');
         while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
         }
       },
       "The resource exceeds the maximum size."},
      {"slow",
       [](int fd) {
         base::testing::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nO");
         until_closed(fd);
       },
       "The request timed out."},
      {"huge length",
       [](int fd) {
         base::testing::send_all(fd,
                                 "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nOggS");
         until_closed(fd);
       },
       "The resource exceeds the maximum size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.respond);
    const auto start = std::chrono::steady_clock::now();
    const auto got = fetch_source(MediaSource::url(server.url("/a.ogg")), {}, false, limits);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), c.error);
    // Generous: without the limits these loads never end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
}

TEST_F(Served, LargeMediaIsSpooledToAPrivateFileAndDecoded) {
  base::testing::TempDir dir;
  os::foundation::LoadLimits limits;
  limits.memory_bytes = 1024;  // the clip is larger
  limits.spool_folder = dir.path();
  auto url = os::foundation::url_with_string(server.url("/a/clip.OGG"));
  ASSERT_TRUE(url);
  auto got = os::foundation::send_synchronous_request({*url, {}}, limits);
  ASSERT_FALSE(got.error) << got.error->localized_description;
  ASSERT_TRUE(got.file);
  EXPECT_FALSE(got.data);
  EXPECT_EQ(got.file->path().parent_path(), dir.path());
  struct stat st {};
  ASSERT_EQ(::stat(got.file->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_bytes(got.file->path()), opus);
  const auto spooled = got.file->path();
  got.file.reset();
  EXPECT_FALSE(std::filesystem::exists(spooled));
  // Through the foreign path: decoded from the file, which is gone afterwards.
  const auto fetched = fetch_source(MediaSource::url(server.url("/a/clip.OGG")), {}, false, limits);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<foreign::Wav>>(fetched));
  EXPECT_GT(std::filesystem::file_size(std::get<std::shared_ptr<foreign::Wav>>(fetched)->path()),
            44u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // Sniffing a spooled body that is neither Ogg nor Matroska gives no foreign audio.
  EXPECT_TRUE(std::holds_alternative<foreign::NoForeignAudio>(
      fetch_source(MediaSource::url(server.url("/noise.mp3")), {}, true, limits)));
}

}  // namespace
}  // namespace quon::media::video::macos
