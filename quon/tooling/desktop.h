// What the tooling makes of the options and the script for a virtual-desktop run: the
// displays and pointer, the frame timeline, the script's events in the desk's form and the
// run's own options.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quon/tooling/args.h"
#include "quon/tooling/script.h"
#include "quon/tooling/timeline.h"
#include "quon/window/desktop/displays.h"
#include "quon/window/desktop/run.h"

namespace quon::tooling {

// The desktop's displays and pointer from the script object (displays_from_script), the
// displays sized by --size when given, else by the backdrop's pixels over the scale (--scale,
// else 2). The error is the backdrop's or the script's message.
std::expected<window::desktop::VirtualDesktop, std::string> desktop(const Args& args,
                                                                    const nlohmann::json* script);
// The same with --script read here; a malformed script ends the process.
std::expected<window::desktop::VirtualDesktop, std::string> desktop(const Args& args);

// The desk's form of the script's records, for the kinds the desk routes. A move of a drag
// that follows a press at a point is placed at the press point plus its offset.
std::vector<window::desktop::ScriptEvent> desk_events(std::span<const ScriptInput> inputs);

// The desktop run's options from the tooling's and the script's events: the backdrop, size and
// scale, the timeline, the outputs, the trace, the tree, the keystroke overlay and the events.
std::expected<window::desktop::RunOptions, std::string> desktop_options(const Args& args,
                                                                        std::span<const Ev> events);
// The same with --script read and loaded here; a malformed script ends the process.
std::expected<window::desktop::RunOptions, std::string> desktop_options(const Args& args);

}  // namespace quon::tooling
