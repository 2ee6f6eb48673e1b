// A player's sound on the audio host's default output: the asset's first audio track decoded on
// a worker into the output's channels and rate, played as a track of the output's mixer, whose
// clock becomes the player's. Internal to the player.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "os/avfoundation/asset.h"
#include "os/coreaudio/host.h"
#include "os/coreaudio/track.h"

namespace os::avfoundation {

class PlayerAudio {
 public:
  // None when the sound goes to no device: the audio host is the simulated one (unless a test
  // asks for its output, sim.h), no output opens, or the asset has no audio track.
  static std::unique_ptr<PlayerAudio> open(const AssetRef& asset);
  // Stops the decoder and takes the track out of the mix.
  ~PlayerAudio();
  PlayerAudio(const PlayerAudio&) = delete;
  PlayerAudio& operator=(const PlayerAudio&) = delete;

  coreaudio::Track& track() { return *track_; }

 private:
  PlayerAudio() = default;

  std::shared_ptr<coreaudio::OutputStream> output_;
  std::shared_ptr<coreaudio::Track> track_;
  std::atomic<bool> cancel_{false};
  std::thread decoder_;
};

}  // namespace os::avfoundation
