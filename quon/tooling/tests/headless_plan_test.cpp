// The headless run's plan from the options and the script, and the record it publishes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "quon/tooling/headless.h"
#include "quon/tooling/headless_run.h"

namespace quon::tooling::headless {
namespace {

namespace fs = std::filesystem;

fs::path write_script(const std::string& name, const std::string& text) {
  const fs::path p = fs::path(::testing::TempDir()) / name;
  std::ofstream(p) << text;
  return p;
}

TEST(HeadlessPlanDeathTest, TheRecordCarriesTheScriptsEventsAndTheTimeline) {
  // Published once per process: in a fresh one (not a fork of this one, which may have
  // published already), which prints what it published.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path script = write_script("plan_script.json", R"({"events": [
      {"type": "mark", "name": "go", "t": 0.5}, {"t": 1, "x": 10, "y": 20}]})");
  EXPECT_EXIT(
      {
        const Args args = Args::parse_from(
            {"--script", script.string(), "--start", "mark:go", "--video", "v.mp4", "--fps", "10"});
        const Plan p = plan(args);
        publish_run(args, p, {320, 200}, 3);
        const HeadlessRun* run = headless_run::headless_run();
        if (!run) std::_Exit(1);
        const auto* up = std::get_if<ScriptInput::Pointer>(&run->events.back().value);
        std::fprintf(
            stderr, "%zu events, last %d at %g; %s %g fps %gx%g from %g, %llu frames to %g at %g\n",
            run->events.size(), up ? int(up->kind) : -1, run->events.back().time,
            run->script.value_or("-").c_str(), run->fps, run->size.first, run->size.second,
            run->start, (unsigned long long)run->dumped, run->end, run->scale);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      // The tap's move, down and up (at 1.08); the automatic end a second after it, 2.08 s,
      // frame 21, from the mark's frame 5.
      "^4 events, last 4 at 1.08; .*plan_script.json 10 fps 320x200 from 0.5, 17 frames to 2.1 "
      "at 3\n$");
}

TEST(HeadlessPlanDeathTest, AMalformedScriptOrMarkEndsTheRun) {
  const fs::path bad = write_script("plan_bad.json", R"([{"type": "wave"}])");
  EXPECT_EXIT((void)plan(Args::parse_from({"--script", bad.string()})),
              ::testing::ExitedWithCode(2), "^unknown event type wave\n$");
  // A number no double holds is the JSON library's own error, reported as any other.
  const fs::path huge = write_script("plan_huge.json", R"([{"t": 1e900, "x": 1, "y": 2}])");
  EXPECT_EXIT((void)plan(Args::parse_from({"--script", huge.string()})),
              ::testing::ExitedWithCode(2),
              "^.*plan_huge.json: .*number overflow parsing '1e900'\n$");
  const fs::path marks = write_script("plan_marks.json", R"([{"type": "mark", "name": "a"}])");
  EXPECT_EXIT((void)plan(Args::parse_from({"--script", marks.string(), "--at", "mark:b"})),
              ::testing::ExitedWithCode(2), "^no mark \"b\" in the script \\(marks: a\\)\n$");
}

}  // namespace
}  // namespace quon::tooling::headless
