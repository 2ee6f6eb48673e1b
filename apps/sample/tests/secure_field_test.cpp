// What is typed into the sample's secure field "pin" stays in the field: headless runs of the
// sample as a process, in a window and on the virtual desktop, draw no typed character on the
// keystroke overlay and write none into the trace, the tree (with its accessibility dump) or
// their output.
#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/sample/tests/backdrop.h"
#include "apps/sample/tests/sample_runs.h"
#include "base/testing/program_run.h"
#include "quon/gpu/testing/png.h"

namespace quon::tooling::sample {
namespace secure_field_test {

namespace fs = std::filesystem;
using base::testing::Ran;
using base::testing::read_whole_file;
using nlohmann::json;

class SecureField : public sample_runs::SampleRun {};

// The script's events for one way of typing `secret`.
using Events = json (*)(const std::string& secret);

json tap_pin(double t) {
  return {{"t", t}, {"key", "pin"}};
}

json typed_after_the_tap(const std::string& secret) {
  return json::array({tap_pin(0.1), {{"t", 0.3}, {"type", "type"}, {"text", secret}}});
}

// The tap's press and every key land in one frame, before the frame moves focus.
json typed_in_the_taps_frame(const std::string& secret) {
  return json::array(
      {tap_pin(0.1), {{"t", 0.1}, {"type", "type"}, {"text", secret}, {"every", 0}}});
}

// Keys by physical code with alt held, which still type, and bare physical key presses.
json physical_keys_and_alt(const std::string& secret) {
  json events = json::array({tap_pin(0.1)});
  for (size_t i = 0; i < secret.size(); ++i) {
    const std::string c(1, secret[i]);
    const double t = 0.3 + 0.04 * double(i);
    events.push_back({{"t", t}, {"type", "key"}, {"name", c}, {"code", c}, {"alt", true}});
    events.push_back({{"t", t + 0.02}, {"physical", c}});
  }
  return events;
}

// Typing with nothing focused: the caps show the text, which the comparison must see.
json typed_unfocused(const std::string& secret) {
  return json::array({{{"t", 0.3}, {"type", "type"}, {"text", secret}}});
}

// Whether `text` is written in `out` on its own: the PIN's digits inside a longer number (a
// time, a size) are not it.
bool holds(const std::string& out, std::string_view text) {
  const auto part_of_number = [](char c) { return std::isdigit(uint8_t(c)) || c == '.'; };
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
    const bool before = at > 0 && part_of_number(out[at - 1]);
    const bool after = at + text.size() < out.size() && part_of_number(out[at + text.size()]);
    if (!before && !after) return true;
  }
  return false;
}

struct Outputs {
  std::map<std::string, std::vector<uint8_t>> frames;  // file name → pixels
  std::string written;                                 // trace, tree and the run's output
  bool pin_focused = false;                            // at the end, by the tree
};

TEST_F(SecureField, WhatIsTypedIntoItStaysInTheField) {
  struct Case {
    const char* name;
    Events events;
    bool focused;
  };
  const Case cases[] = {
      {"typed after the tap", typed_after_the_tap, true},
      {"typed in the tap's frame", typed_in_the_taps_frame, true},
      {"physical keys and alt", physical_keys_and_alt, true},
      {"typed unfocused", typed_unfocused, false},
  };
  const fs::path backdrop = backdrop::backdrop_png(dir_);
  size_t runs = 0;
  // At one pixel a point, a quarter of the pixels to write and read per frame: a character drawn
  // on the caps changes pixels at any scale, and the unfocused case checks that the comparison
  // sees it.
  const auto run_with = [&](const Case& c, const std::string& secret, bool desktop) {
    const std::string n = std::to_string(runs++);
    const json script = {
        {"displays", json::array({{{"frame", {0, 0, 400, 300}}, {"scale", 1}, {"primary", true}}})},
        {"events", c.events(secret)}};
    std::vector<std::string> a = {"--script",
                                  write(n + ".json", script.dump()),
                                  "--scale",
                                  "1",
                                  "--duration",
                                  "0.6",
                                  "--keys",
                                  "--out",
                                  path(n),
                                  "--trace",
                                  path(n + ".jsonl"),
                                  "--at",
                                  "0.55",
                                  "--tree",
                                  path(n + "-tree.json")};
    if (desktop) a.insert(a.end(), {"--desktop", backdrop.string()});
    const Ran r = run(a);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    Outputs out;
    const std::string tree = read_whole_file(dir_ / (n + "-tree.json"));
    out.written = read_whole_file(dir_ / (n + ".jsonl")) + tree + r.out + r.err;
    const json parsed = json::parse(tree);
    for (const json& e : parsed["elements"])
      if (e.value("key", "") == "pin") out.pin_focused = e.value("focused", false);
    for (const auto& f : fs::directory_iterator(dir_ / n))
      if (const auto png = gpu::testing::read_png(f.path().string()))
        out.frames[f.path().filename().string()] = png->rgba;
    EXPECT_EQ(out.frames.size(), 36u) << c.name << ": 0.6 s at 60 fps";
    return out;
  };
  for (const bool desktop : {false, true}) {
    if (desktop && backdrop.empty()) GTEST_SKIP() << "python3 is missing";
    for (const Case& c : cases) {
      const std::string where = std::string(c.name) + (desktop ? " on the desktop" : "");
      const Outputs hunter = run_with(c, "hunter", desktop);
      const Outputs other = run_with(c, "zqzqzq", desktop);
      EXPECT_EQ(hunter.pin_focused, c.focused) << where;
      ASSERT_EQ(hunter.frames.size(), other.frames.size()) << where;
      size_t differing = 0;
      for (const auto& [name, pixels] : hunter.frames)
        differing += other.frames.at(name) != pixels;
      if (!c.focused) {
        EXPECT_GT(differing, 0u) << where << ": the caps of unfocused typing show the text";
        continue;
      }
      EXPECT_EQ(differing, 0u) << where << ": frames tell the two secrets apart";
      for (const char* secret : {"hunter", "zqzqzq", "2468"}) {
        EXPECT_FALSE(holds(hunter.written, secret)) << where << ": " << secret;
        EXPECT_FALSE(holds(other.written, secret)) << where << ": " << secret;
      }
    }
  }
}

}  // namespace secure_field_test
}  // namespace quon::tooling::sample
