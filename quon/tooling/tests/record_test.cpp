// The frame writer against a stand-in ffmpeg that logs what it was given, and against the real
// one with ffprobe as the judge of what it wrote.
#include "quon/tooling/record.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/testing/command_output.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace quon::tooling::record {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  auto r = base::read_file(p);
  return r ? *r : std::string();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

size_t thread_count() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

Frame solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Frame f(size_t{w} * h * 4);
  for (size_t i = 0; i < f.size(); i += 4) {
    f[i] = r;
    f[i + 1] = g;
    f[i + 2] = b;
    f[i + 3] = a;
  }
  return f;
}

// A folder first on PATH holding an "ffmpeg" that writes its arguments, one a line, to
// log.argv, marks log.had_dir when the output's folder already exists, and writes what it read
// to log.bytes, then exits with FAKE_EXIT; with FAKE_QUIT set it exits at once without reading.
struct FakeFfmpeg : ::testing::Test {
  base::testing::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path log = dir / "log";
  std::optional<base::testing::ScopedEnv> path, exit_code, quit, log_env;

  void SetUp() override {
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg")
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" > \"$FAKE_LOG.argv\"\n"
           "for last; do :; done\n"
           "[ -d \"$(dirname \"$last\")\" ] && : > \"$FAKE_LOG.had_dir\"\n"
           "[ -n \"$FAKE_QUIT\" ] && exit \"${FAKE_EXIT:-0}\"\n"
           "cat > \"$FAKE_LOG.bytes\"\n"
           "exit \"${FAKE_EXIT:-0}\"\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    path.emplace("PATH", bin.string() + ":/usr/bin:/bin");
    log_env.emplace("FAKE_LOG", log.string());
  }
  void exits(int code, bool at_once) {
    exit_code.emplace("FAKE_EXIT", std::to_string(code));
    if (at_once) quit.emplace("FAKE_QUIT", "1");
  }
  std::vector<std::string> argv() const { return lines(slurp(log.string() + ".argv")); }
};

const std::vector<std::string> kHead = {"-hide_banner", "-loglevel", "error",    "-nostdin", "-y",
                                        "-f",           "rawvideo",  "-pix_fmt", "rgba",     "-s",
                                        "4x2",          "-r",        "29.97",    "-i",       "-"};

TEST_F(FakeFfmpeg, EachContainerGetsItsArgumentsAndTheFramesArriveWhole) {
  struct Case {
    std::string name;   // relative to the temp folder unless it starts with "-"
    std::string codec;  // the argument after -c:v
    size_t tail;        // container arguments
  };
  const Case cases[] = {{"clip.MP4", "libx264", 16},
                        {"a/b/clip.mov", "prores_ks", 16},
                        {"clip.webm", "libvpx-vp9", 20}};
  for (const Case& c : cases) {
    const fs::path out = dir / c.name;
    Writer w(4, 2);
    ASSERT_TRUE(w.video(out, 29.97)) << c.name;
    ASSERT_TRUE(w.frame(solid(4, 2, 1, 2, 3)));
    ASSERT_TRUE(w.frame({}));  // nothing to write: skipped
    ASSERT_TRUE(w.frame(solid(4, 2, 4, 5, 6)));
    const auto done = w.finish();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, out);
    EXPECT_TRUE(fs::exists(log.string() + ".had_dir")) << c.name << ": made before ffmpeg ran";
    fs::remove(log.string() + ".had_dir");
    const auto args = argv();
    ASSERT_EQ(args.size(), kHead.size() + c.tail + 1) << c.name;
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + long(kHead.size())), kHead);
    EXPECT_EQ(args[kHead.size()], "-c:v");
    EXPECT_EQ(args[kHead.size() + 1], c.codec);
    EXPECT_EQ(args.back(), out.string()) << "an absolute path goes unchanged";
    const std::string bytes = slurp(log.string() + ".bytes");
    const Frame a = solid(4, 2, 1, 2, 3), b = solid(4, 2, 4, 5, 6);
    EXPECT_EQ(bytes, std::string(a.begin(), a.end()) + std::string(b.begin(), b.end()));
  }
}

TEST(FfmpegArgs, TheContainerTablesRateAndOutputName) {
  const auto mp4 = ffmpeg_args("x.mp4", 1, 1, 60);
  ASSERT_TRUE(mp4);
  EXPECT_EQ(std::vector<std::string>(mp4->begin() + 15, mp4->end()),
            (std::vector<std::string>{
                "-c:v", "libx264", "-preset", "medium", "-crf", "18", "-vf",
                "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format="
                "yuv420p",
                "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                "-movflags", "+faststart", "x.mp4"}));
  EXPECT_EQ((*mp4)[10], "1x1");
  const auto mov = ffmpeg_args("x.mov", 1, 1, 60);
  EXPECT_EQ(std::vector<std::string>(mov->begin() + 15, mov->end()),
            (std::vector<std::string>{
                "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-vf",
                "scale=out_color_matrix=bt709:out_range=tv", "-vendor", "apl0", "-colorspace",
                "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "x.mov"}));
  const auto webm = ffmpeg_args("x.webm", 1, 1, 60);
  EXPECT_EQ(std::vector<std::string>(webm->begin() + 15, webm->end() - 1),
            (std::vector<std::string>{
                "-c:v",
                "libvpx-vp9",
                "-crf",
                "30",
                "-b:v",
                "0",
                "-row-mt",
                "1",
                "-deadline",
                "good",
                "-cpu-used",
                "4",
                "-vf",
                "pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format="
                "yuv420p",
                "-colorspace",
                "bt709",
                "-color_primaries",
                "bt709",
                "-color_trc",
                "bt709"}));

  EXPECT_EQ(ffmpeg_args("-out.mp4", 2, 2, 60)->back(), "./-out.mp4");
  EXPECT_EQ(ffmpeg_args("dir/-out.mp4", 2, 2, 60)->back(), "dir/-out.mp4");
  EXPECT_EQ(ffmpeg_args("/tmp/-out.mp4", 2, 2, 60)->back(), "/tmp/-out.mp4");

  const std::pair<double, const char*> rates[] = {{60, "60"},
                                                  {29.97, "29.97"},
                                                  {1, "1"},
                                                  {23.976, "23.976"},
                                                  {1e22, "10000000000000000000000"},
                                                  {120.5, "120.5"},
                                                  {1.0 / 3 + 1, "1.3333333333333333"}};
  for (const auto& [fps, text] : rates)
    EXPECT_EQ(rate_text(fps), text) << fps;
}

TEST_F(FakeFfmpeg, WrongExtensionsAndAMissingFfmpegFailBeforeAnythingStarts) {
  const size_t threads = thread_count();
  for (const char* name : {"a/clip.mkv", "a/clip", "a/clip.\xff"}) {
    Writer w(2, 2);
    const auto r = w.video(dir / name, 60);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "--video " + (dir / name).string() + ": use a .mp4, .mov or .webm file");
    EXPECT_FALSE(fs::exists(dir / "a")) << "nothing is created";
    EXPECT_FALSE(fs::exists(log.string() + ".argv")) << "nothing is started";
  }
  const base::testing::TempDir empty;
  const base::testing::ScopedEnv no_ffmpeg("PATH", empty.path().string());
  Writer w(2, 2);
  const auto r = w.video(dir / "clip.mp4", 60);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "--video needs ffmpeg on PATH (macOS: brew install ffmpeg; Debian/Ubuntu: apt "
            "install ffmpeg)");
  EXPECT_EQ(thread_count(), threads);
  EXPECT_TRUE(w.frame(solid(2, 2, 0, 0, 0))) << "no video output: the frame is dropped";
  const auto done = w.finish();
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
}

TEST_F(FakeFfmpeg, AnFfmpegThatStopsReadingIsReportedAtTheNextFrame) {
  exits(3, true);
  // Frames larger than a pipe's buffer, so the first write meets the closed pipe.
  const uint32_t w = 512, h = 256;
  Writer writer(w, h);
  ASSERT_TRUE(writer.video(dir / "out.mp4", 60));
  std::optional<std::string> error;
  for (int i = 0; i < 8 && !error; ++i) {
    if (auto r = writer.frame(solid(w, h, 9, 9, 9)); !r) error = r.error();
  }
  ASSERT_TRUE(error) << "the hand-over fails once the encoder has ended";
  EXPECT_EQ(*error,
            "ffmpeg stopped reading frames (Broken pipe; exit status: 3); see its message above");
  const auto done = writer.finish();
  EXPECT_TRUE(done) << "the writer was already closed";
}

TEST_F(FakeFfmpeg, AFailingFfmpegWithNoFramesIsReportedAtFinish) {
  exits(1, true);
  Writer writer(2, 2);
  const fs::path out = dir / "out.webm";
  ASSERT_TRUE(writer.video(out, 60));
  const auto done = writer.finish();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "ffmpeg failed writing " + out.string() + " (exit status: 1)");
}

TEST_F(FakeFfmpeg, ARelativeNameStartingWithAHyphenIsNotReadAsAnOption) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  {
    Writer w(2, 2);
    ASSERT_TRUE(w.video("-out.mp4", 60));
    EXPECT_TRUE(w.finish());
  }
  fs::current_path(before);
  EXPECT_EQ(argv().back(), "./-out.mp4");
}

TEST_F(FakeFfmpeg, AWriterDroppedUnfinishedReportsItsErrorOnStandardError) {
  exits(1, true);
  const fs::path out = dir / "dropped.mov";
  ::testing::internal::CaptureStderr();
  {
    Writer w(2, 2);
    ASSERT_TRUE(w.video(out, 60));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quon: ffmpeg failed writing " + out.string() + " (exit status: 1)\n");
}

TEST(ExitStatusText, CodesAndSignals) {
  EXPECT_EQ(exit_status_text(0), "exit status: 0");
  EXPECT_EQ(exit_status_text(2 << 8), "exit status: 2");
  EXPECT_EQ(exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
}

TEST(Verdict, TheLastFailingPngWorkerWinsOverTheVideo) {
  const Outcome ok{true, {}}, panicked{false, {}};
  const Outcome a{true, "a.png: no room"}, b{true, "b.png: no room"}, v{true, "ffmpeg: x"};
  struct Case {
    std::vector<Outcome> png;
    std::optional<Outcome> video;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{ok, ok}, ok, std::nullopt},
      {{a, ok, b, ok}, v, "b.png: no room"},
      {{b, a}, std::nullopt, "a.png: no room"},
      {{a, panicked}, v, "PNG writer panicked"},
      {{ok}, v, "ffmpeg: x"},
      {{}, panicked, "video writer panicked"},
      {{panicked, a}, panicked, "a.png: no room"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verdict(c.png, c.video ? &*c.video : nullptr), c.expected);
}

TEST(PngPool, WritesEveryQueuedFileBeforeFinishReturns) {
  const base::testing::TempDir dir;
  for (unsigned workers : {1u, 4u}) {
    const fs::path out = dir / ("w" + std::to_string(workers));
    Writer w(3, 2, workers);
    for (uint8_t i = 0; i < 20; ++i)
      ASSERT_TRUE(w.png(out / ("frame_" + std::to_string(i) + ".png"), solid(3, 2, i, 0, 0)));
    ASSERT_TRUE(w.finish());
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(fs::exists(out / ("frame_" + std::to_string(i) + ".png"))) << i;
  }
}

TEST(PngPool, FailingWorkersReportAFailedFileAndStopTakingJobs) {
  const base::testing::TempDir dir;
  // A file where the folders should be: every write under it fails.
  std::ofstream(dir / "file") << "x";
  Writer w(1, 1, 2);
  ASSERT_TRUE(w.png(dir / "file" / "a.png", solid(1, 1, 0, 0, 0)));
  ASSERT_TRUE(w.png(dir / "file" / "b.png", solid(1, 1, 0, 0, 0)));
  // Both workers end on their failure; later hand-overs find no worker.
  std::optional<std::string> error;
  for (int i = 0; i < 20 && !error; ++i)
    if (auto r = w.png(dir / "ok.png", solid(1, 1, 0, 0, 0)); !r) error = r.error();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with((dir / "file").string() + "/a.png: ") ||
              error->starts_with((dir / "file").string() + "/b.png: "))
      << *error;
}

// ffprobe's answer for the first video stream: "key=value" lines.
std::string probe(const fs::path& file) {
  return base::testing::command_output(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,codec_tag_string,profile,pix_fmt,color_space,color_transfer,"
      "color_primaries,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
      file.string() + "'");
}

TEST(RealFfmpeg, ThirtyFramesInEachContainerAsFfprobeSeesThem) {
  const base::testing::TempDir dir;
  struct Case {
    std::string name;
    uint32_t w, h;
    std::vector<std::string> expected;  // lines ffprobe must print
  };
  const Case cases[] = {
      {"clip.mp4",
       64,
       48,
       {"codec_name=h264", "pix_fmt=yuv420p", "color_space=bt709", "color_transfer=bt709",
        "color_primaries=bt709", "nb_read_frames=30", "width=64", "height=48"}},
      // ProRes 4444 with its alpha; the decoder hands ffprobe 12-bit samples of the 10-bit input.
      {"clip.mov",
       64,
       48,
       {"codec_name=prores", "codec_tag_string=ap4h", "profile=4444", "pix_fmt=yuva444p12le",
        "nb_read_frames=30"}},
      {"clip.webm", 64, 48, {"codec_name=vp9", "pix_fmt=yuv420p", "nb_read_frames=30"}},
      // Odd and tiny sizes are padded to even ones.
      {"one.mp4", 1, 1, {"codec_name=h264", "width=2", "height=2", "nb_read_frames=30"}},
      {"odd.webm", 5, 3, {"codec_name=vp9", "width=6", "height=4", "nb_read_frames=30"}},
  };
  for (const Case& c : cases) {
    const fs::path out = dir / c.name;
    Writer w(c.w, c.h);
    ASSERT_TRUE(w.video(out, 30)) << c.name;
    for (uint8_t i = 0; i < 30; ++i)
      ASSERT_TRUE(w.frame(solid(c.w, c.h, uint8_t(i * 8), 128, uint8_t(255 - i * 8))));
    const auto done = w.finish();
    ASSERT_TRUE(done) << done.error();
    const auto got = lines(probe(out));
    for (const std::string& line : c.expected)
      EXPECT_NE(std::find(got.begin(), got.end(), line), got.end())
          << c.name << ": " << line << " in " << probe(out);
  }
}

}  // namespace
}  // namespace quon::tooling::record
