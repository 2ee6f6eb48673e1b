// Opening media: extensions, probing through the transform, the foreign path over a loopback
// HTTP server with header fields, its status failures, and sniffing after a refused probe.
#include "quon/media/video_open.h"

#include <gtest/gtest.h>

#include "base/testing/loopback_http_server.h"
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

}  // namespace
}  // namespace quon::media::video::macos
