// The element tree snapshot: the window as a test or a tool sees it at one moment — viewport
// and motion settings, every element with its geometry, visual state, accessibility facts and
// interaction state, the open pop-up menu, file dialog, title and tooltip, the window's
// warnings and the accessibility tree. Written with json_text's number forms.
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "quon/element/element_info.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime
namespace quon::media::video {
struct Snapshot;
}  // namespace quon::media::video

namespace quon::tooling::trace {

// The document at snapshot time `t` (seconds).
nlohmann::json tree_json(runtime::Core& rt, double t);
// The "elements" array; `videos` maps key paths to their video objects.
nlohmann::json elements_json(std::span<const element::ElementInfo> elements,
                             const nlohmann::json& videos = nlohmann::json::object());
nlohmann::json element_json(const element::ElementInfo& e, const nlohmann::json& videos);
nlohmann::json video_json(const media::video::Snapshot& video);

}  // namespace quon::tooling::trace
