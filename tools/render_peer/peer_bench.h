// How the run went, for the exit status: frames that differ or a port that cannot draw a
// scene fail it; a machine without llvmpipe skips it.
#pragma once

namespace render_peer {

enum class Outcome { Ok, Unavailable, Failed };
Outcome outcome();

}  // namespace render_peer
