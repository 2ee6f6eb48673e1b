// Scripts: each event's expansion with its defaults and floors, the ordering by time, the
// records replayed, and the message every malformed script ends with.
#include "quon/tooling/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/testing/temp_dir.h"
#include "os/window/key_code.h"

namespace quon::tooling {

void PrintTo(const Ev& e, std::ostream* os) {
  *os << "{kind " << e.kind.index() << ", target " << e.target.index();
  if (const auto* at = std::get_if<script::At>(&e.target))
    *os << " (" << at->x << ", " << at->y << ")";
  if (const auto* none = std::get_if<script::None>(&e.target))
    *os << " (" << none->x << ", " << none->y << ")";
  if (const auto* keyed = std::get_if<script::Keyed>(&e.target)) *os << " " << keyed->key;
  *os << ", t " << e.time << "}";
}

namespace {
using nlohmann::json;
using namespace script;
using element::Key;
using element::Modifiers;
using Transition = element::PhysicalInput::Transition;

// Times are sums of a few decimal figures; rounding leaves them some 1e-16 apart, far below the
// millisecond the figures are given in.
constexpr double kTimeTolerance = 1e-9;

std::vector<Ev> parsed(const std::string& text) {
  auto events = script::load(json::parse(text));
  EXPECT_TRUE(events.has_value()) << text << ": " << events.error();
  return events.value_or(std::vector<Ev>{});
}

void expect_events(const std::string& text, const std::vector<Ev>& expected) {
  std::vector<Ev> got = parsed(text);
  ASSERT_EQ(got.size(), expected.size()) << text << "\n" << ::testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].time, expected[i].time, kTimeTolerance) << text << " event " << i;
    got[i].time = expected[i].time;
    EXPECT_EQ(got[i], expected[i]) << text << " event " << i;
  }
}

Key named_key(Key::Kind kind) {
  Key k;
  k.kind = kind;
  return k;
}
Key text_key(std::string_view s) {
  Key k = named_key(Key::Kind::Text);
  k.text.assign(s.begin(), s.end());
  return k;
}
Key command_key(char32_t c) {
  Key k = named_key(Key::Kind::Command);
  k.character = c;
  return k;
}
Key function_key(uint8_t n) {
  Key k = named_key(Key::Kind::Function);
  k.number = n;
  return k;
}
uint8_t code(os::window::KeyCode c) {
  return static_cast<uint8_t>(c);
}
PasteContent content(std::string text, std::optional<std::string> html = std::nullopt,
                     std::optional<std::string> rtf = std::nullopt,
                     std::shared_ptr<const std::vector<uint8_t>> png = nullptr) {
  return {std::move(text), std::move(html), std::move(rtf), std::move(png)};
}
ScriptInput::KeyDown key_down(Key key, Modifiers modifiers = {}, bool repeat = false) {
  return {std::move(key), modifiers, repeat, std::nullopt, std::nullopt, true};
}

TEST(Script, EventsExpandWithTheirDefaultsAndFloors) {
  const At p{10, 20};
  const Keyed save{"save"};
  const Modifiers cmd{.cmd = true}, shift{.shift = true};
  const Modifiers command_key_held{.cmd = true, .logo = true};
  const uint8_t k = code(os::window::KeyCode::KeyK), a = code(os::window::KeyCode::KeyA);
  struct Case {
    std::string script;
    std::vector<Ev> events;
  };
  const Case cases[] = {
      {"[]", {}},
      {"{}", {}},
      {R"({"events": [], "displays": 3})", {}},
      {R"([{"t": 1, "x": 10, "y": 20}])",
       {{p, Move{}, 1}, {p, PrimaryDown{}, 1}, {p, PrimaryUp{}, 1.08}}},
      {R"([{"t": 0, "key": "save"}])",
       {{save, Move{}, 0}, {save, PrimaryDown{}, 0}, {save, PrimaryUp{}, 0.08}}},
      {R"([{"x": 5}])",
       {{None{}, Move{}, 0}, {None{}, PrimaryDown{}, 0}, {None{}, PrimaryUp{}, 0.08}}},
      {R"([3, null])",
       {{None{}, Move{}, 0},
        {None{}, PrimaryDown{}, 0},
        {None{}, Move{}, 0},
        {None{}, PrimaryDown{}, 0},
        {None{}, PrimaryUp{}, 0.08},
        {None{}, PrimaryUp{}, 0.08}}},
      {R"([{"t": "soon", "type": "click", "button": "middle", "hold": 0.5, "x": 1, "y": 2}])",
       {{At{1, 2}, Move{}, 0}, {At{1, 2}, OtherDown{2}, 0}, {At{1, 2}, OtherUp{2}, 0.5}}},
      {R"([{"type": "double-click", "hold": 0.2, "x": 10, "y": 20}])",
       {{p, Move{}, 0},
        {p, PrimaryDown{}, 0},
        {p, PrimaryUp{}, 0.2},
        {p, Move{}, 0.21},
        {p, PrimaryDown{}, 0.21},
        {p, PrimaryUp{}, 0.41}}},
      {R"([{"type": "triple-click", "button": "secondary"}])",
       {{None{}, Move{}, 0},
        {None{}, PrimaryDown{}, 0},
        {None{}, PrimaryUp{}, 0.06},
        {None{}, Move{}, 0.15},
        {None{}, PrimaryDown{}, 0.15},
        {None{}, PrimaryUp{}, 0.21},
        {None{}, Move{}, 0.3},
        {None{}, PrimaryDown{}, 0.3},
        {None{}, PrimaryUp{}, 0.36}}},
      {R"([{"type": "down", "button": "back"}, {"t": 1, "type": "up", "button": "forward"}])",
       {{None{}, Move{}, 0}, {None{}, OtherDown{3}, 0}, {None{}, OtherUp{4}, 1}}},
      {R"([{"type": "secondary-click", "x": 10, "y": 20}])",
       {{p, SecondaryDown{}, 0}, {p, SecondaryUp{}, 0.08}}},
      {R"([{"type": "wheel", "dy": -3, "cmd": true, "phase": "began"}])",
       {{None{}, Wheel{0, -3, cmd, Phase::Began, true}, 0}}},
      {R"([{"type": "wheel", "x": 10, "y": 20, "precise": false, "shift": 1}])",
       {{p, Move{}, 0}, {p, Wheel{0, 0, {}, Phase::Moved, false}, 0}}},
      {R"([{"type": "fling", "vx": 1, "vy": 5, "v": 2}])", {{None{}, Fling{1, 2}, 0}}},
      {R"([{"type": "magnify", "key": "save", "delta": 0.5, "phase": "ended"},
           {"type": "rotate", "degrees": 90}, {"type": "smart-magnify"}])",
       {{save, Move{}, 0},
        {save, Magnify{0.5, Phase::Ended}, 0},
        {None{}, Rotate{90, Phase::Moved}, 0},
        {None{}, SmartMagnify{}, 0}}},
      {R"([{"type": "resize", "dw": 100, "dh": -50, "dur": 0}])",
       {{None{}, ResizeStep{0, 0}, 0},
        {None{}, ResizeStep{50, -25}, 0.005},
        {None{}, ResizeStep{100, -50}, 0.01}}},
      {R"([{"t": 1, "type": "type", "text": "café!"}])",
       {{None{}, KeyPress{text_key("c"), {}, false}, 1},
        {None{}, KeyPress{text_key("a"), {}, false}, 1.035},
        {None{}, KeyPress{text_key("f"), {}, false}, 1.07},
        {None{}, KeyPress{text_key("é"), {}, false}, 1.105},
        {None{}, KeyPress{text_key("!"), {}, false}, 1.14}}},
      {R"([{"type": "key", "name": "A", "cmd": true}, {"type": "key", "name": "A"},
           {"type": "key-up", "name": "Escape", "repeat": true},
           {"type": "key", "name": "F+07", "repeat": true}, {"type": "key", "name": "F24"},
           {"type": "key", "name": "é", "cmd": true}, {"type": "key", "name": " "}])",
       {{None{}, KeyPress{command_key('a'), cmd, false}, 0},
        {None{}, KeyPress{text_key("A"), {}, false}, 0},
        {None{}, KeyRelease{named_key(Key::Kind::Escape), {}}, 0},
        {None{}, KeyPress{function_key(7), {}, true}, 0},
        {None{}, KeyPress{function_key(24), {}, false}, 0},
        {None{}, KeyPress{text_key("é"), cmd, false}, 0},
        {None{}, KeyPress{text_key(" "), {}, false}, 0}}},
      {R"([{"type": "key", "name": "A", "code": "a"}, {"type": "key-up", "name": "A", "code": "a"},
           {"type": "key", "name": "A", "code": "a", "shift": true},
           {"type": "key", "name": "Enter", "code": "enter", "base": "x"}])",
       {{None{}, CodedKey{text_key("A"), {}, false, true, a, U'a'}, 0},
        {None{}, Physical{{Transition{{}, false, false, a}}}, 0},
        {None{}, CodedKey{text_key("A"), {}, false, false, a, U'a'}, 0},
        {None{}, CodedKey{text_key("A"), shift, false, true, a, std::nullopt}, 0},
        {None{}, Physical{{Transition{shift, false, false, a}}}, 0},
        {None{},
         CodedKey{
             named_key(Key::Kind::Enter), {}, false, true, code(os::window::KeyCode::Enter), U'x'},
         0},
        {None{}, Physical{{Transition{{}, false, false, code(os::window::KeyCode::Enter)}}}, 0}}},
      {R"([{"physical": "cmd+k", "repeat": true}, {"t": 1, "physical": "k"}])",
       {{None{}, Physical{{Transition{command_key_held, true, true, k}}}, 0},
        {None{}, Physical{{Transition{command_key_held, false, false, k}}}, 0},
        {None{}, Physical{{element::PhysicalInput::ModifiersChanged{}}}, 0},
        {None{}, Physical{{Transition{{}, true, false, k}}}, 1},
        {None{}, Physical{{Transition{{}, false, false, k}}}, 1}}},
      {R"([{"shortcut": "cmd+k"}, {"type": "shortcut", "chord": "k"}])",
       {{None{}, ShortcutPress{{k, element::Shortcut::kSuper}}, 0},
        {None{}, ShortcutPress{{k, 0}}, 0}}},
      // The first rule that applies decides.
      {R"([{"focus": false, "menu": "Quit"}, {"focus": 1, "menu": "Quit", "reopen": true},
           {"reopen": false, "type": "mark", "name": "m"}, {"reopen": true}])",
       {{None{}, Focus{false}, 0},
        {None{}, Menu{"Quit"}, 0},
        {None{}, Mark{"m"}, 0},
        {None{}, Reopen{}, 0}}},
      {R"([{"paste": "hi"}, {"paste": null, "type": "paste", "text": "yo", "html": "<b>yo</b>"},
           {"paste": 4}])",
       {{None{}, Paste{content("hi")}, 0},
        {None{}, Paste{content("yo", "<b>yo</b>")}, 0},
        {None{}, Paste{content("")}, 0}}},
      {R"([{"drag_files": "leave", "drop_files": {"paths": []}},
           {"drop_files": {"paths": ["a", "b"], "at": [1, 2], "hover": 0.5}},
           {"t": 2, "drag_files": {"paths": [], "key": "dropzone", "at": null}},
           {"t": 3, "drop_files": {"paths": [], "key": "z", "hover": -1}}])",
       {{None{}, FileDrag{FileDrag::Stage::Leave, {}}, 0},
        {At{1, 2}, FileDrag{FileDrag::Stage::Over, {"a", "b"}}, 0},
        {At{1, 2}, FileDrag{FileDrag::Stage::Drop, {"a", "b"}}, 0.5},
        {Keyed{"dropzone"}, FileDrag{FileDrag::Stage::Over, {}}, 2},
        {Keyed{"z"}, FileDrag{FileDrag::Stage::Over, {}}, 3},
        {Keyed{"z"}, FileDrag{FileDrag::Stage::Drop, {}}, 3}}},
      {R"([{"type": "menu-pick", "id": "copy"}, {"type": "menu-cancel"},
           {"type": "file-dialog", "path": "/tmp/a"}, {"type": "file-dialog-cancel"}])",
       {{None{}, PopupAnswer{"copy"}, 0},
        {None{}, PopupAnswer{}, 0},
        {None{}, FileDialogAnswer{"/tmp/a"}, 0},
        {None{}, FileDialogAnswer{}, 0}}},
      // Equal times keep their file order; a later line with an earlier time goes first, and
      // negative times before all.
      {R"({"events": [{"t": 1, "type": "mark", "name": "a"}, {"t": 1, "type": "mark", "name": "b"},
                      {"t": 0.5, "type": "mark", "name": "c"}, {"t": -0.5, "type": "mark", "name": "d"},
                      {"t": 0, "type": "mark", "name": "e"}, {"t": -0.0, "type": "mark", "name": "f"}]})",
       {{None{}, Mark{"d"}, -0.5},
        {None{}, Mark{"f"}, -0.0},
        {None{}, Mark{"e"}, 0},
        {None{}, Mark{"c"}, 0.5},
        {None{}, Mark{"a"}, 1},
        {None{}, Mark{"b"}, 1}}},
  };
  for (const Case& c : cases)
    expect_events(c.script, c.events);
}

TEST(Script, DragMovesAlongASmoothstepFromThePressPoint) {
  // 0.1 s at 120 moves a second is 12 moves; a "dur" of 0 is raised to 0.01, which rounds 1.2
  // moves up to 2.
  const std::vector<Ev> drag =
      parsed(R"([{"t": 1, "type": "drag", "x": 10, "y": 20, "dx": 100, "dy": -40, "dur": 0.1}])");
  ASSERT_EQ(drag.size(), 2u + 12u + 1u);
  EXPECT_EQ(drag[0], (Ev{At{10, 20}, Move{}, 1}));
  EXPECT_EQ(drag[1], (Ev{At{10, 20}, PrimaryDown{}, 1}));
  // Smoothstep at f = 1/4, 1/2 and 1: 5/32, 1/2 and 1.
  const struct {
    size_t i;
    float share;
  } points[] = {{3, 5.0f / 32}, {6, 0.5f}, {12, 1.0f}};
  for (const auto& [i, share] : points) {
    const Ev& move = drag[1 + i];
    EXPECT_TRUE(std::holds_alternative<Move>(move.kind));
    EXPECT_NEAR(move.time, 1 + 0.1 * double(i) / 12, kTimeTolerance);
    const auto& offset = std::get<None>(move.target);
    EXPECT_FLOAT_EQ(offset.x, 100 * share) << i;
    EXPECT_FLOAT_EQ(offset.y, -40 * share) << i;
  }
  EXPECT_EQ(drag.back().target, (Target{None{100, -40}}));
  EXPECT_TRUE(std::holds_alternative<PrimaryUp>(drag.back().kind));
  EXPECT_NEAR(drag.back().time, 1.12, kTimeTolerance);

  const std::vector<Ev> shortest =
      parsed(R"([{"type": "drag", "button": "secondary", "dx": 8, "dur": 0}])");
  ASSERT_EQ(shortest.size(), 2u + 2u + 1u);
  EXPECT_TRUE(std::holds_alternative<SecondaryDown>(shortest[1].kind));
  EXPECT_NEAR(shortest[2].time, 0.005, kTimeTolerance);
  EXPECT_NEAR(shortest[3].time, 0.01, kTimeTolerance);
  EXPECT_TRUE(std::holds_alternative<SecondaryUp>(shortest[4].kind));
  EXPECT_NEAR(shortest[4].time, 0.03, kTimeTolerance);
}

TEST(Script, ScrollStepsAreTheIncrementsOfAnEaseOutAndEndInAFling) {
  // With dy 144 over 12 steps the eased share after step i is i(24 - i)/144, so the steps are
  // 25 - 2i points: 23, 21, ..., 1, summing to 144.
  const std::vector<Ev> scroll =
      parsed(R"([{"type": "scroll", "key": "list", "dy": 144, "dur": 0.1, "fling": true}])");
  ASSERT_EQ(scroll.size(), 1u + 12u + 1u);
  EXPECT_EQ(scroll[0], (Ev{Keyed{"list"}, Move{}, 0}));
  for (size_t i = 1; i <= 12; ++i) {
    const auto& step = std::get<ScrollStep>(scroll[i].kind);
    EXPECT_EQ(step.dx, 0);
    EXPECT_NEAR(step.dy, 25.0f - 2.0f * float(i), 1e-4) << i;  // f32 of a small integer sum
    EXPECT_EQ(scroll[i].target, Target{Keyed{"list"}});
    EXPECT_NEAR(scroll[i].time, 0.1 * double(i) / 12, kTimeTolerance);
  }
  EXPECT_EQ(scroll.back().kind, (Kind{Fling{0, 720}})) << "144 / (2 * 0.1)";
  EXPECT_NEAR(scroll.back().time, 0.1001, kTimeTolerance);
  EXPECT_EQ(parsed(R"([{"type": "scroll", "dur": -1}])").size(), 1u + 2u) << "dur raised to 0.01";
}

TEST(Script, EveryMalformedScriptHasItsMessage) {
  const std::string chord_error = element::Shortcut::from_str("cmd+nokey").error().message();
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {R"({"events": 3})", R"(script must be an array of events or {"events": [...]})"},
      {R"("events")", R"(script must be an array of events or {"events": [...]})"},
      {R"([{"type": "hover"}])", "unknown event type hover"},
      {R"([{"type": "tap", "button": "left"}])", "unknown button left"},
      {R"([{"type": "drag", "button": "fourth"}])", "unknown button fourth"},
      {R"([{"type": "key", "name": "F25"}])", "unknown key F25"},
      {R"([{"type": "key", "name": "Space"}])", "unknown key Space"},
      {R"([{"type": "key-up", "name": "F0"}])", "unknown key F0"},
      {R"([{"type": "key"}])", "unknown key "},
      {R"([{"type": "wheel", "phase": "start"}])",
       "unknown gesture phase start; use began, moved or ended"},
      {R"([{"type": "rotate", "phase": "Began"}])",
       "unknown gesture phase Began; use began, moved or ended"},
      {R"([{"type": "mark"}])", R"(a mark needs a "name")"},
      {R"([{"type": "mark", "name": ""}])", R"(a mark needs a "name")"},
      {R"([{"type": "menu-pick", "id": 3}])", R"(menu-pick needs an "id")"},
      {R"([{"type": "file-dialog"}])",
       R"(file-dialog needs a "path" (file-dialog-cancel cancels))"},
      {R"([{"type": "shortcut"}])", R"(a "shortcut" event needs a "chord", like "cmd+space")"},
      {R"([{"type": "shortcut", "chord": "cmd+nokey"}])", chord_error},
      {R"([{"shortcut": "cmd+nokey"}])", chord_error},
      {R"([{"physical": "cmd+nokey"}])", chord_error},
      {R"([{"type": "key", "name": "a", "code": "cmd+nokey"}])", chord_error},
      {R"([{"drag_files": {}}])", R"(drag_files needs "paths": ["a file", …])"},
      {R"([{"drop_files": "leave"}])", R"(drop_files needs "paths": ["a file", …])"},
      {R"([{"drop_files": {"paths": ["a", 1], "at": [0, 0]}}])", "drop_files: paths are strings"},
      {R"([{"drag_files": {"paths": []}}])", R"(drag_files needs "at": [x, y] or "key")"},
      {R"([{"drag_files": {"paths": [], "at": [1]}}])",
       R"(drag_files needs "at": [x, y] or "key")"},
      {R"([{"drop_files": {"paths": [], "at": [1, "2"], "key": "k"}}])",
       R"(drop_files needs "at": [x, y] or "key")"},
      // One line must not expand past an hour of events at 120 a second.
      {R"([{"type": "drag", "dur": 3600.5}])", R"(drag "dur" must be at most 3600 seconds)"},
      {R"([{"type": "scroll", "dur": 1e300}])", R"(scroll "dur" must be at most 3600 seconds)"},
      {R"([{"type": "resize", "dur": 86400}])", R"(resize "dur" must be at most 3600 seconds)"},
      // The first malformed event ends the script, even after good ones.
      {R"([{"type": "tap"}, {"type": "nope"}])", "unknown event type nope"},
  };
  for (const Case& c : cases) {
    auto events = script::load(json::parse(c.script));
    ASSERT_FALSE(events.has_value()) << c.script;
    EXPECT_EQ(events.error(), c.message) << c.script;
  }
}

class ScriptFiles : public ::testing::Test {
 protected:
  base::testing::TempDir dir_;

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A PNG signature and IHDR chunk for the given size, padded to `length` bytes.
  static std::string png(uint32_t width, uint32_t height, size_t length = 33,
                         std::string_view chunk = "IHDR") {
    std::string b = "\x89PNG\r\n\x1a\n";
    b += std::string("\0\0\0\x0d", 4);
    b += chunk;
    for (uint32_t v : {width, height})
      for (int shift = 24; shift >= 0; shift -= 8)
        b += char((v >> shift) & 0xff);
    b.resize(length, '\0');
    return b;
  }
  std::expected<std::vector<Ev>, std::string> paste(const std::string& path) {
    json e;
    e["paste"]["png"] = path;
    e["paste"]["text"] = "t";
    return script::load(json::array({e}));
  }
};

TEST_F(ScriptFiles, PastedImagesMustBePngHeadersWithinTheClipboardLimits) {
  const std::string refused = ": not a PNG, or over clipboard::MAX_IMAGE_BYTES";
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"one.png", png(1, 1), true},
      {"shortest.png", png(1, 1, 24), true},
      {"square.png", png(8192, 8192), true},  // 2^26 pixels, the limit
      {"short.png", png(1, 1, 23), false},
      {"signature.png", "\x88" + png(1, 1).substr(1), false},
      {"chunk.png", png(1, 1, 33, "IDAT"), false},
      {"narrow.png", png(0, 5), false},
      {"flat.png", png(5, 0), false},
      {"wide.png", png(8193, 8192), false},
      {"huge.png", png(0xffffffff, 0xffffffff), false},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.bytes);
    auto events = paste(path);
    if (!c.accepted) {
      EXPECT_EQ(events.error(), "paste png " + path + refused) << c.name;
      continue;
    }
    ASSERT_TRUE(events.has_value()) << c.name << ": " << events.error();
    const auto& content = std::get<Paste>(events->at(0).kind).content;
    ASSERT_TRUE(content.png) << c.name;
    EXPECT_EQ(std::string(content.png->begin(), content.png->end()), c.bytes) << c.name;
    EXPECT_EQ(content.text, "t");
  }

  // Just over 32 MiB, sparse, so that nothing is written; it is refused unread past the limit.
  const std::string big = write("big.png", png(1, 1));
  std::filesystem::resize_file(big, kMaxImageBytes + 1);
  EXPECT_EQ(paste(big).error(), "paste png " + big + refused);
  std::filesystem::resize_file(big, kMaxImageBytes);
  EXPECT_TRUE(paste(big).has_value());

  const std::string missing = (dir_ / "missing.png").string();
  EXPECT_EQ(paste(missing).error(), "paste png " + missing + ": No such file or directory");
  EXPECT_EQ(paste(dir_.path().string()).error(),
            "paste png " + dir_.path().string() + ": Is a directory");
}

TEST(Script, EachEventBecomesItsInputRecord) {
  using P = ScriptInput::Pointer;
  const At p{3, 4};
  const Modifiers alt{.alt = true};
  const auto pointer = [&](uint8_t kind, float a = 0, float b = 0) {
    return ScriptInput::Pointer::of(kind, p, a, b);
  };
  const auto png = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  P wheel = pointer(0, 1, 2);
  wheel.modifiers = alt;
  wheel.phase = Phase::Ended;
  P magnify = pointer(12, 0.25f);
  magnify.phase = Phase::Began;
  P rotate = pointer(13, 45);
  P middle_down = pointer(15), back_up = pointer(16);
  middle_down.button = 2;
  back_up.button = 3;
  struct Case {
    Kind kind;
    ScriptInput::Value value;
  };
  const Case cases[] = {
      {Mark{"m"}, Mark{"m"}},
      {Focus{true}, Focus{true}},
      {Reopen{}, Reopen{}},
      {Menu{"About"}, Menu{"About"}},
      {PopupAnswer{"x"}, PopupAnswer{"x"}},
      {FileDialogAnswer{}, FileDialogAnswer{}},
      {Physical{{element::PhysicalInput::ModifiersChanged{}}},
       Physical{{element::PhysicalInput::ModifiersChanged{}}}},
      {ShortcutPress{{5, 8}}, ShortcutPress{{5, 8}}},
      {Move{}, pointer(2)},
      {PrimaryDown{}, pointer(3)},
      {PrimaryUp{}, pointer(4)},
      {SecondaryDown{}, pointer(5)},
      {SecondaryUp{}, pointer(6)},
      {KeyPress{text_key("a"), alt, true}, key_down(text_key("a"), alt, true)},
      {CodedKey{text_key("a"), alt, false, false, 19, U'a'},
       ScriptInput::KeyDown{text_key("a"), alt, false, 19, U'a', false}},
      {KeyRelease{named_key(Key::Kind::Tab), alt},
       ScriptInput::KeyUp{named_key(Key::Kind::Tab), alt}},
      {Paste{content("plain")}, ScriptInput::PasteText{"plain"}},
      {Paste{content("p", std::nullopt, "{\\rtf1}")},
       Paste{content("p", std::nullopt, "{\\rtf1}")}},
      {Paste{content("", std::nullopt, std::nullopt, png)},
       Paste{content("", std::nullopt, std::nullopt, png)}},
      {ScrollStep{0, -5}, pointer(7, 0, -5)},
      {ScrollStep{1, -5}, pointer(9, 1, -5)},
      {Fling{0, 7}, pointer(8, 0, 7)},
      {Fling{-1, 0}, pointer(10, -1, 0)},
      {FileDrag{FileDrag::Stage::Over, {"f"}}, ScriptInput::DragOver{{"f"}, p}},
      {FileDrag{FileDrag::Stage::Drop, {"f"}}, ScriptInput::Drop{{"f"}, p}},
      {FileDrag{FileDrag::Stage::Leave, {}}, ScriptInput::DragLeave{}},
      {Wheel{1, 2, alt, Phase::Ended, false}, wheel},
      {Wheel{0, 0, {}, Phase::Moved, true}, pointer(1)},
      {Magnify{0.25f, Phase::Began}, magnify},
      {Rotate{45, Phase::Moved}, rotate},
      {SmartMagnify{}, pointer(14)},
      {OtherDown{2}, middle_down},
      {OtherUp{3}, back_up},
      {ResizeStep{10, -2}, ScriptInput::Resize{10, -2}},
  };
  for (const Case& c : cases) {
    const ScriptInput input = Ev{p, c.kind, 2.5}.to_public();
    EXPECT_EQ(input.time, 2.5);
    EXPECT_EQ(input.value, c.value) << "kind " << c.kind.index();
  }
}

TEST_F(ScriptFiles, AScriptFileIsReadSortedAndReplayedAsRecords) {
  const std::string path = write("script.json", R"({"displays": [], "events": [
      {"t": 0.5, "type": "type", "text": "ok"},
      {"t": 0.2, "x": 10, "y": 20},
      {"t": 0.5, "type": "mark", "name": "typed"}]})");
  const auto value = read_script(Args::parse_from({"--script", path}));
  ASSERT_TRUE(value.has_value());
  std::vector<ScriptInput> replayed;
  for (const Ev& e : load_script(*value))
    replayed.push_back(e.to_public());
  const At p{10, 20};
  const std::vector<ScriptInput> expected = {
      {0.2, ScriptInput::Pointer::of(2, p)},
      {0.2, ScriptInput::Pointer::of(3, p)},
      {0.2 + 0.08, ScriptInput::Pointer::of(4, p)},
      {0.5, key_down(text_key("o"))},
      {0.5, Mark{"typed"}},
      {0.5 + 0.035, key_down(text_key("k"))},
  };
  ASSERT_EQ(replayed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(replayed[i].time, expected[i].time, kTimeTolerance) << i;
    EXPECT_EQ(replayed[i].value, expected[i].value) << i;
  }
  EXPECT_FALSE(read_script(Args::parse_from({})).has_value());
}

TEST_F(ScriptFiles, UnreadableOrMalformedScriptsEndTheRun) {
  const std::string missing = (dir_ / "none.json").string();
  EXPECT_EQ(script::read(missing).error(), missing + ": No such file or directory");
  const std::string broken = write("broken.json", "[\n  {\"t\": 1,}\n]");
  const std::string message = script::read(broken).error();
  EXPECT_EQ(message.rfind(broken + ": ", 0), 0u) << message;
  EXPECT_NE(message.find("line 2, column 11"), std::string::npos) << message;

  EXPECT_EXIT(read_script(Args::parse_from({"--script", missing})), ::testing::ExitedWithCode(2),
              "^" + missing + ": No such file or directory\n$");
  const std::string bad = write("bad.json", R"([{"type": "key", "name": "Space"}])");
  EXPECT_EXIT(load_script(*read_script(Args::parse_from({"--script", bad}))),
              ::testing::ExitedWithCode(2), "^unknown key Space\n$");
}

}  // namespace
}  // namespace quon::tooling
