// Where a recorded run's read-back frames go: the numbered PNG files, the snapshot, the video and
// the contact strip's tiles, through one frame writer.
#pragma once

#include "quon/tooling/args.h"
#include "quon/window/desktop/run.h"

namespace quon::tooling::shots {

// The outputs of a desktop run: --out (frames numbered from `first`), --snap, --video at `fps`,
// and --strip with --crop rectangles, --cols and the scale.
window::desktop::SinkFactory desktop_sink(const Args& args, uint64_t first, double fps,
                                          float scale);

}  // namespace quon::tooling::shots
