// The element tree snapshot as a JSON value.
#include "quon/tooling/tree.h"

#include <cmath>

#include "quon/media/native_surface.h"
#include "quon/media/video.h"
#include "quon/runtime/a11y/dump.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/file_dialog_json.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/keyed.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::tooling::trace {
namespace {

using nlohmann::json;

double hundredths(double v) {
  return std::round(v * 100) / 100;
}

json rect_json(const motion::Rect& r) {
  return json::array({hundredths(r.x), hundredths(r.y), hundredths(r.w), hundredths(r.h)});
}

}  // namespace

json video_json(const media::video::Snapshot& v) {
  using S = media::video::Snapshot::Status;
  static constexpr const char* kStates[] = {"loading", "ready", "playing", "ended", "failed"};
  json out = {{"duration", v.duration ? json(std::round(*v.duration * 1000) / 1000) : json()},
              {"kind", v.audio ? "audio" : "video"},
              {"looping", v.looping},
              {"muted", v.muted},
              {"rate", double(v.rate)},
              {"size", v.size ? json::array({v.size->first, v.size->second}) : json()},
              {"state", kStates[size_t(v.status)]},
              {"time", std::round(v.time * 1000) / 1000}};
  if (v.status == S::Failed) out["error"] = v.error;
  return out;
}

json element_json(const element::ElementInfo& e, const json& videos) {
  json o = json::object();
  o["blur"] = hundredths(e.blur);
  if (e.color) o["color"] = e.color->hex();
  if (e.drag_out) o["dragOut"] = true;
  if (e.exiting) o["exiting"] = true;
  if (e.expanded) o["expanded"] = *e.expanded;
  o["fill"] = e.fill.hex();
  o["focusVisible"] = e.focus_visible;
  o["focusable"] = e.focusable;
  o["focused"] = e.focused;
  if (e.help) o["help"] = *e.help;
  if (e.hover > 0.001f) o["hover"] = hundredths(e.hover);
  o["inert"] = e.inert;
  if (e.item_selected) o["itemSelected"] = true;
  if (e.key) o["key"] = *e.key;
  if (e.label) o["label"] = *e.label;
  if (e.level) o["level"] = *e.level;
  o["loopPhase"] = e.loop_phase ? json(*e.loop_phase) : json();
  if (e.moving) o["moving"] = true;
  // Rounded in single precision, as the value is held.
  o["opacity"] = double(std::round(e.opacity * 1000.0f) / 1000.0f);
  o["path"] = e.path;
  if (e.press > 0.001f) o["press"] = hundredths(e.press);
  o["rect"] = rect_json(e.rect);
  o["role"] = e.role;
  o["scale"] = double(std::round(e.scale * 10000.0f) / 10000.0f);
  if (e.secure) o["secure"] = true;
  if (e.selected) o["selected"] = *e.selected;
  const motion::Rect& r = e.rect;
  const motion::Rect& t = e.target;
  if (std::abs(double(t.x) - r.x) > 0.01 || std::abs(double(t.y) - r.y) > 0.01 ||
      std::abs(double(t.w) - r.w) > 0.01 || std::abs(double(t.h) - r.h) > 0.01)
    o["target"] = rect_json(t);
  // A concealed element's record holds no text; the check keeps it so here too.
  if (e.text && !e.secure) o["text"] = *e.text;
  if (const auto v = videos.find(e.path); v != videos.end()) o["video"] = *v;
  return o;
}

json elements_json(std::span<const element::ElementInfo> elements, const json& videos) {
  json out = json::array();
  for (const element::ElementInfo& e : elements)
    out.push_back(element_json(e, videos));
  return out;
}

json tree_json(runtime::Core& rt, double t) {
  json videos = json::object();
  for (const runtime::Node& n : rt.nodes) {
    if (!n.visual || !n.visual->native_surface || !n.visual->native_surface->state) continue;
    if (const auto video = n.visual->native_surface->state->video())
      videos[n.key_path] = video_json(video->snapshot());
  }
  json doc = json::object();
  doc["accessibility"] =
      json::parse(runtime::a11y::dump::json(runtime::a11y::full_update(rt, ""), false), nullptr,
                  /*allow_exceptions=*/false);
  doc["anim_t"] = rt.motion_time;
  doc["animating"] = rt.settle_state.anim_sources != 0;
  doc["dark_system"] = rt.dark;
  doc["elements"] = elements_json(runtime::selection::keyed::keyed_rects(rt), videos);
  const runtime::host::HostState& hs = rt.host_state;
  if (hs.file_dialog) doc["fileDialog"] = runtime::host::file_dialog::to_json(*hs.file_dialog);
  if (const auto popup = runtime::host::popup_menu_state(rt))
    doc["popupMenu"] = json::parse(*popup, nullptr, false);
  doc["reduced_motion"] = hs.reduced_motion;
  doc["scale"] = double(rt.scale);
  doc["t"] = t;
  doc["time_scale"] = double(rt.time_scale);
  if (hs.title.text) doc["title"] = *hs.title.text;
  if (const auto& shown = rt.paint_state.help.shown) {
    doc["tooltip"] = {{"rect", rect_json({shown->x, shown->y, shown->size[0], shown->size[1]})},
                      {"text", shown->text}};
  }
  doc["viewport"] = json::array({double(rt.viewport[0]), double(rt.viewport[1])});
  const auto& warnings = rt.commit_state.key_warnings;
  doc["warnings"] = warnings ? json(*warnings) : json::array();
  return doc;
}

}  // namespace quon::tooling::trace
