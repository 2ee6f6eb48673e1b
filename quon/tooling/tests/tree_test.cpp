// The element tree's element and video objects and the document of an empty runtime.
#include "quon/tooling/tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quon/media/video.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/tooling/json_text.h"

namespace quon::tooling::trace {
namespace tree_test {

using element::ElementInfo;
using nlohmann::json;

ElementInfo plain() {
  ElementInfo e;
  e.path = "root/name";
  e.role = "textbox";
  e.rect = e.target = e.visible = {10.004f, 20.126f, 100, 30};
  e.fill = Color{1, 0, 0, 1};
  return e;
}

TEST(TreeElement, KeysWrittenOnlyWhenTheyHoldSomething) {
  const json o = element_json(plain(), json::object());
  // Always there: the focus facts, the geometry and the visual values; nothing optional.
  EXPECT_EQ(o, json::parse(R"({"blur": 0.0, "fill": "#ff0000ff", "focusVisible": false,
      "focusable": false, "focused": false, "inert": false, "loopPhase": null, "opacity": 1.0,
      "path": "root/name", "rect": [10.0, 20.13, 100.0, 30.0], "role": "textbox",
      "scale": 1.0})"));

  struct Case {
    const char* what;
    void (*set)(ElementInfo&);
    json expected;  // the keys that differ from the plain element's
  };
  const Case cases[] = {
      {"hover at the limit", [](ElementInfo& e) { e.hover = 0.001f; }, json::object()},
      {"hover and press",
       [](ElementInfo& e) { e.hover = 0.256f, e.press = 0.5f; },
       {{"hover", 0.26}, {"press", 0.5}}},
      {"target within 0.01", [](ElementInfo& e) { e.target.x += 0.009f; }, json::object()},
      {"target beyond 0.01",
       [](ElementInfo& e) { e.target.w = 120; },
       {{"target", {10.0, 20.13, 120.0, 30.0}}}},
      {"flags only when true",
       [](ElementInfo& e) { e.moving = e.exiting = e.drag_out = e.item_selected = true; },
       {{"moving", true}, {"exiting", true}, {"dragOut", true}, {"itemSelected", true}}},
      {"texts and level",
       [](ElementInfo& e) {
         e.key = "name", e.label = "Name", e.text = "Ada", e.help = "Your name";
         e.selected = "d", e.level = 2, e.expanded = false, e.color = Color{0, 0, 1, 1};
       },
       {{"key", "name"},
        {"label", "Name"},
        {"text", "Ada"},
        {"help", "Your name"},
        {"selected", "d"},
        {"level", 2},
        {"expanded", false},
        {"color", "#0000ffff"}}},
      {"secure, with no text",
       [](ElementInfo& e) { e.secure = true, e.text = "2468"; },
       {{"secure", true}}},
      {"scale and blur",
       [](ElementInfo& e) { e.scale = 1.23456f, e.blur = 2.345f; },
       {{"scale", double(1.2346f)}, {"blur", std::round(double(2.345f) * 100) / 100}}},
      {"loop phase", [](ElementInfo& e) { e.loop_phase = 0.25; }, {{"loopPhase", 0.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElementInfo e = plain();
    c.set(e);
    json expected = o;
    for (const auto& [k, v] : c.expected.items())
      expected[k] = v;
    EXPECT_EQ(element_json(e, json::object()), expected);
  }
}

TEST(TreeElement, VideosAreFoundByKeyPath) {
  media::video::Snapshot failed;
  failed.status = media::video::Snapshot::Status::Failed;
  failed.error = "no decoder";
  failed.time = 1.23449;
  failed.rate = 0.5f;
  EXPECT_EQ(video_json(failed), json::parse(R"({"duration": null, "error": "no decoder",
      "kind": "video", "looping": false, "muted": false, "rate": 0.5, "size": null,
      "state": "failed", "time": 1.234})"));

  media::video::Snapshot playing;
  playing.status = media::video::Snapshot::Status::Playing;
  playing.duration = 10.0005;
  playing.size = {{640, 360}};
  playing.audio = playing.looping = true;
  const json v = video_json(playing);
  EXPECT_EQ(v["state"], "playing");
  EXPECT_EQ(v["size"], json::parse("[640, 360]"));
  EXPECT_EQ(v["duration"], 10.001);
  EXPECT_EQ(v["kind"], "audio");
  EXPECT_FALSE(v.contains("error"));

  const json videos = {{"root/name", v}};
  EXPECT_EQ(elements_json(std::vector{plain()}, videos)[0]["video"], v);
}

TEST(TreeDocument, AnEmptyWindowHasItsSettingsAnEmptyWarningListAndItsAccessibility) {
  runtime::Core rt(false, 300, 200, 2);
  rt.viewport = {300, 200};
  const json doc = tree_json(rt, 1.5);
  EXPECT_EQ(doc["warnings"], json::array());
  EXPECT_EQ(doc["elements"], json::array());
  EXPECT_EQ(doc["viewport"], json::parse("[300.0, 200.0]"));
  EXPECT_EQ(doc["t"], 1.5);
  EXPECT_EQ(doc["scale"], 2.0);
  EXPECT_EQ(doc["dark_system"], false);
  EXPECT_EQ(doc["accessibility"]["role"], "window") << "the window's root alone";
  for (const char* absent : {"title", "tooltip", "popupMenu", "fileDialog"})
    EXPECT_FALSE(doc.contains(absent)) << absent;
  // Written compactly with the tooling's number forms.
  EXPECT_NE(json_text::dump(doc).find("\"viewport\":[300.0,200.0]"), std::string::npos);

  runtime::host::file_dialog::Request save;
  save.title = "Save as";
  save.file_name = "a.txt";
  save.id = 3;
  save.kind = uint8_t(runtime::host::file_dialog::Kind::Save);
  quon::runtime::host::own(rt).file_dialog = save;
  EXPECT_EQ(tree_json(rt, 0)["fileDialog"],
            json::parse(R"({"fileName":"a.txt","filters":[],"kind":"save","title":"Save as"})"));

  quon::runtime::commit::own(rt).key_warnings =
      std::vector<std::string>{"duplicate sibling key a under root"};
  EXPECT_EQ(tree_json(rt, 0)["warnings"], json::parse(R"(["duplicate sibling key a under root"])"));
}

}  // namespace tree_test
}  // namespace quon::tooling::trace
