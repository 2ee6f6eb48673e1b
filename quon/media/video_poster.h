// Single pictures of a video: posters decoded off the main thread by one worker per video
// (which also probes metadata), and headless frames decoded on the painting thread.
#pragma once

#include <expected>
#include <string>

#include "quon/media/video.h"

namespace os::avfoundation {
class ImageGenerator;
}  // namespace os::avfoundation

namespace quon::media::video::macos {

// Records a poster request at media time t (slot locked) and starts the worker if none runs.
void request_poster(double t, Shared& video, Slot& slot);
// Consumes a finished poster: its error fails the video, its metadata loads a loading one, and
// its frame goes into the surface only without a player and with `show_poster`.
void apply_poster(Slot& slot, PlaybackState& state, NativeSurfaceState* surface);
// A metadata probe at 0 s for a video still loading that has no request yet.
void poster_if_loading(Shared& video);

std::expected<MediaMeta, std::string> headless_open(Slot& slot, const MediaSource& source,
                                                    const HeaderFields& headers, bool audio);
std::expected<CpuFrame, std::string> headless_frame_at(Slot& slot, double t,
                                                       const MediaSource& source,
                                                       const HeaderFields& headers);
// The picture at t as premultiplied sRGB BGRA.
std::expected<CpuFrame, std::string> copy_frame(os::avfoundation::ImageGenerator& generator,
                                                double t);

}  // namespace quon::media::video::macos
