// The sample application run as a process: its tooling options, a malformed script, and a
// --desktop run on the displays and pointer its script declares.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/sample/tests/backdrop.h"
#include "apps/sample/tests/sample_runs.h"
#include "base/testing/command_output.h"
#include "base/testing/program_run.h"

namespace quon::tooling::sample {
namespace {

namespace fs = std::filesystem;
using backdrop::backdrop_png;

using base::testing::Ran;
using base::testing::read_whole_file;
using base::testing::shell_quoted;

class Sample : public sample_runs::SampleRun {};

TEST_F(Sample, HelpPrintsTheUsageAndMalformedOptionsEndWithStatusTwo) {
  const Ran help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  const std::string usage =
      read_whole_file(VORLANE_SOURCE_DIR "/quon/tooling/tests/goldens/usage.txt");
  EXPECT_EQ(help.err, usage + "\n");

  const Ran fps = run({"--fps"});
  EXPECT_EQ(fps.status, 2);
  EXPECT_EQ(fps.err, "--fps needs a value\n");

  const Ran scenes = run({"--list-scenes"});
  EXPECT_EQ(scenes.status, 0);
  EXPECT_EQ(scenes.out, "pressed\ndark\n");
}

TEST_F(Sample, AMalformedScriptEndsTheDesktopRunWithItsPlace) {
  const fs::path bad = write("bad.json", "[\n  {\"t\": 1,,}\n]\n");
  const Ran r = run({"--desktop", "b.png", "--script", bad.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with(bad.string() + ": ")) << r.err;
  EXPECT_NE(r.err.find("line 2, column 11"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n")) << r.err;

  // A headless run reads it the same way, before its window is built.
  const Ran headless = run({"--script", bad.string(), "--frames", "2"});
  EXPECT_EQ(headless.status, 2);
  EXPECT_EQ(headless.err, r.err);
}

TEST_F(Sample, AHeadlessRunStepsThroughItsScriptAndEnds) {
  const fs::path script = write("tap.json", R"([{"type": "mark", "name": "go", "t": 0.05},
                                                 {"t": 0.1, "key": "button"}])");
  const Ran r = run({"--script", script.string(), "--start", "mark:go", "--frames", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  const Ran unknown = run({"--script", script.string(), "--at", "mark:stop"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "no mark \"stop\" in the script (marks: go)\n");
}

// The playground at launch: a story and its variant open a headless run; a story or variant
// that does not exist ends it with the lookup's message before anything is shown.
TEST_F(Sample, PlaygroundOptionsOpenAStoryOrEndWithTheLookupsMessage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--playground", "Forms/Button", "--variant", "2", "--frames", "2"}, 0, ""},
      {{"--playground", "button", "--variant", "quiet", "--frames", "1"}, 0, ""},
      {{"--playground", "--frames", "1"}, 0, ""},
      {{"--playground", "Forms/Button", "--variant", "0", "--frames", "1"},
       2,
       "no variant \"0\" of \"Forms/Button\"; it has: Primary, Quiet\n"},
      {{"--playground", "Nope", "--frames", "1"},
       2,
       "no story \"Nope\" in the playground; it has: pressed, dark, Forms/Button, Gate3/Motion\n"},
      {{"--playground", "dark", "--variant", "1", "--frames", "1"},
       2,
       "\"dark\" has no variants\n"},
      {{"--variant", "2", "--frames", "1"}, 2, "--variant needs --playground\n"},
  };
  for (const Case& c : cases) {
    const Ran r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    // A run that went through ends with its summary; one that stopped says only why.
    if (c.status == 0)
      EXPECT_NE(r.err.find("quon: animating frames "), std::string::npos) << c.args[1] << r.err;
    else
      EXPECT_EQ(r.err, c.err) << c.args[1];
  }
}

TEST_F(Sample, ADesktopRunTakesTheScriptsDisplaysAndEvents) {
  const fs::path png = backdrop_png(dir_);
  if (png.empty()) GTEST_SKIP() << "python3 is missing";
  const fs::path script = write("two.json", R"({
    "displays": [{"frame": [0, 0, 100, 65], "scale": 2, "primary": true},
                 {"frame": [100, 0, 80, 60], "scale": 1}],
    "pointer": [120, 20.5],
    "events": [{"type": "mark", "name": "go", "t": 0.02}, {"t": 0.03, "key": "button"}]})");
  const Ran r = run({"--desktop", png.string(), "--script", script.string(), "--duration", "0.05",
                     "--snap", (dir_ / "snap.png").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quon: desktop of 1 windows, 3 frames in "), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "snap.png"));

  // The window placed at the script's pointer lands on the display that holds it, the second;
  // one asked onto display 2 lands there.
  const auto placed = [&](const char* option) -> nlohmann::json {
    const Ran p =
        run({"--desktop", png.string(), "--script", script.string(), "--frames", "1", option});
    EXPECT_EQ(p.status, 0) << p.err;
    std::istringstream lines(p.out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("quon-placed ")) return nlohmann::json::parse(line.substr(12));
    ADD_FAILURE() << "no quon-placed line in " << p.out;
    return {};
  };
  const nlohmann::json at_pointer = placed("--sample-at-pointer");
  EXPECT_EQ(at_pointer["display"], 2) << at_pointer;
  EXPECT_EQ(at_pointer["window"], "main");
  const nlohmann::json second = placed("--sample-on-second");
  EXPECT_EQ(second["display"], 2) << second;
  const std::vector<float> frame = second["frame"];
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_GE(frame[0], 100) << "inside the second display's frame, x from 100";

  const fs::path empty = write("empty.json", R"({"displays": []})");
  const Ran refused = run({"--desktop", png.string(), "--script", empty.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "script: \"displays\" is empty\n");

  const fs::path unknown = write("unknown.json", R"([{"type": "wave"}])");
  const Ran bad = run({"--desktop", png.string(), "--script", unknown.string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "unknown event type wave\n");
}

using base::testing::command_output;

TEST_F(Sample, ADesktopRunWritesItsFramesVideoStripAndTheRecordersWav) {
  const fs::path png = backdrop_png(dir_);
  if (png.empty()) GTEST_SKIP() << "python3 is missing";
  const fs::path frames = dir_ / "frames", video = dir_ / "clip.mp4", strip = dir_ / "strip.png",
                 wav = dir_ / "mic.wav";
  // 100 × 65 points at scale 2: 200 × 130 pixels; 0.5 s at 60 fps is frames 0 to 29.
  const Ran r = run({"--desktop",       png.string(),
                     "--duration",      "0.5",
                     "--every",         "10",
                     "--out",           frames.string(),
                     "--video",         video.string(),
                     "--strip",         strip.string(),
                     "--cols",          "2",
                     "--crop",          "0,0,50,20",
                     "--crop",          "10,10,30,10",
                     "--sample-record", wav.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> dumped = {"frame_0000.png", "frame_0010.png", "frame_0020.png"};
  for (const std::string& f : dumped)
    EXPECT_TRUE(fs::exists(frames / f)) << f;
  EXPECT_FALSE(fs::exists(frames / "frame_0001.png"));
  EXPECT_NE(r.err.find("quon: wrote " + video.string() + " (30 frames at 60 fps)\n"),
            std::string::npos)
      << r.err;
  // ffprobe judges the video, the first frame file and the strip.
  const auto probe = [](const fs::path& f) {
    return command_output(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
        shell_quoted(f.string()));
  };
  EXPECT_EQ(probe(video), "h264,200,130,30");
  EXPECT_EQ(probe(frames / "frame_0000.png"), "png,200,130,1");
  // Three tiles of the two crops (100 × 40 and 60 × 20 pixels, 8 between: 100 × 68) in two
  // rows of two columns, with the 8-pixel gap.
  EXPECT_EQ(probe(strip), "png,208,144,1");
  // The simulated microphone went away at 0.25 s of 16 kHz, during the run: sox counts 4000
  // samples.
  EXPECT_NE(r.err.find("sample: the microphone went away; 0.25 s recorded\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(command_output("soxi -s " + shell_quoted(wav.string())), "4000");
  EXPECT_EQ(command_output("soxi -c " + shell_quoted(wav.string())), "1");
}

}  // namespace
}  // namespace quon::tooling::sample
