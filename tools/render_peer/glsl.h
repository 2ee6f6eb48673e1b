// GLSL 4.50 texts of the renderer's uber shader, one fragment program per record kind, for
// drawing the renderer's records with OpenGL.
#pragma once

#include <optional>
#include <string>

namespace render_peer {

// The vertex stage every kind shares: the record's quad with the uber shader's margins.
const std::string& vertex_text();
// The fragment stage of one record kind; nullopt for a kind without a port.
std::optional<std::string> fragment_text(int kind);
// The kinds with a port, for messages.
const char* ported_kinds();

}  // namespace render_peer
