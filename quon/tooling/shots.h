// Where a recorded run's read-back frames go: the numbered PNG files, the snapshot, the video and
// the contact strip's tiles, through one frame writer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quon/tooling/args.h"
#include "quon/tooling/chrome.h"
#include "quon/tooling/crop.h"
#include "quon/tooling/record.h"
#include "quon/tooling/strip.h"
#include "quon/window/desktop/run.h"

namespace quon::tooling::shots {

// The shot handler: --out (frames numbered from `first`), --snap, --video at `fps`, and
// --strip with --crop rectangles, --cols and the scale, for frames of w × h pixels.
class Shots : public window::desktop::FrameSink {
 public:
  Shots(const Args& args, uint64_t first, double fps, float scale, uint32_t w, uint32_t h);

  // Starts the video writer when --video asks for one.
  std::expected<void, std::string> start(const Args& args);
  // Paints the lights (if any), then hands the frame to each output its shot names.
  std::expected<void, std::string> take(window::desktop::ReadFrame frame) override;
  // Closes the writer ("quon: wrote {} ({} frames at {} fps)" for a video) and writes the strip.
  std::expected<void, std::string> finish() override;

  // Traffic lights (points) painted into every frame before its outputs get it.
  std::optional<std::array<Rect, 3>> lights;
  // The snapshot's rectangle: cut out and written at once; without one the whole frame goes to
  // the writer.
  std::optional<crop::PixelRect> snap_crop;
  uint64_t video_frames() const { return video_frames_; }

 private:
  record::Writer writer_;
  uint64_t first_;
  double fps_;
  float scale_;
  std::optional<std::filesystem::path> out_, snap_, strip_;
  std::vector<crop::PixelRect> crops_;
  uint32_t gap_;
  uint64_t cols_;
  std::vector<strip::Tile> tiles_;
  uint64_t video_frames_ = 0;
};

// The outputs of a desktop run, made once the output's pixel size is known.
window::desktop::SinkFactory desktop_sink(const Args& args, uint64_t first, double fps,
                                          float scale);

}  // namespace quon::tooling::shots
