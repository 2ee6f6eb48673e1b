// The decoding behind the image generator and the player's video output: an asset's first video
// track read forward, keeping the frame shown at the last time asked for and the one after it,
// and seeking only when the time asked for leaves that window.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/avfoundation/asset.h"
#include "os/avfoundation/libav.h"

namespace os::avfoundation {

class FrameReader {
 public:
  // Opens the asset's first video track; none with `why` set.
  static std::unique_ptr<FrameReader> open(const Asset& asset, std::string& why);

  // The frame shown at t seconds (the last whose time is not after t, or the first frame) and
  // its time; none past a stream that holds no frame.
  const AVFrame* at(double t);
  double shown_time() const { return current_time_; }

 private:
  FrameReader() = default;
  double seconds(const AVFrame* f) const;
  libav::Frame read();
  void seek(double t);

  libav::Input input_;
  libav::CodecContext codec_;
  int stream_ = -1;
  double time_base_ = 0;
  int64_t start_ = 0;
  libav::Frame current_, next_;
  double current_time_ = 0, next_time_ = 0;
  bool eof_ = false;
};

}  // namespace os::avfoundation
