// AVPlayer, AVPlayerItem and AVPlayerItemVideoOutput as the video code uses them. A player whose
// item has sound plays it through the audio host's default output when that is a real device,
// and its clock is then the device's: the time of the sample being heard. Otherwise (the
// simulated desktop) its clock is CoreVideo's host clock (os/cv), so stepped tests move playback
// by stepping host time. An item loads its asset when its readiness time comes (on the thread
// that asks for its status); seeks land after a settable latency (at once on a device); the
// output copies the decoded picture shown at an item time into a pixel buffer of the format it
// was asked for. os/avfoundation/sim.h sets the latencies and failures.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/avfoundation/asset.h"
#include "os/cv/pixel_buffer.h"

struct AVFrame;

namespace os::avfoundation {

class Player;
class PlayerItemVideoOutput;
class FrameReader;
class PlayerAudio;

// CVGetCurrentHostTime / CVGetHostClockFrequency: the host clock in seconds.
double host_seconds();

enum class ItemStatus : uint8_t { Unknown, ReadyToPlay, Failed };

// AVPlayerItem.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
 public:
  // playerItemWithAsset:
  static std::shared_ptr<PlayerItem> with_asset(AssetRef asset);

  ItemStatus status();
  // The failure's error; none for a failure without an error object.
  std::optional<Error> error();
  // The display size (the natural size through the track's transform); zero before readiness
  // and for media without a picture.
  Size presentation_size();
  // Invalid before readiness.
  Time duration();
  const AssetRef& asset() const { return asset_; }
  // addOutput:
  void add_output(const std::shared_ptr<PlayerItemVideoOutput>& output);

 private:
  friend class Player;
  friend class PlayerItemVideoOutput;
  explicit PlayerItem(AssetRef asset);
  // The status at host time `now`, resolved once the readiness time has come.
  ItemStatus status_at(double now);
  double duration_seconds();

  std::mutex lock_;
  AssetRef asset_;
  double ready_at_;  // host seconds; infinity: never
  std::optional<std::optional<std::string>> injected_failure_;
  ItemStatus status_ = ItemStatus::Unknown;
  std::optional<Error> error_;
  std::weak_ptr<Player> player_;
};
using PlayerItemRef = std::shared_ptr<PlayerItem>;

// AVPlayer. Its time runs at its rate from the host time the rate was set (once its item is
// ready) and stops at the item's end, where its rate reads 0.
class Player {
 public:
  // playerWithPlayerItem:
  static std::shared_ptr<Player> with_player_item(PlayerItemRef item);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  float rate();
  void set_rate(float rate);
  void pause() { set_rate(0); }
  Time current_time();
  // seekToTime:toleranceBefore:toleranceAfter: (the tolerances are not simulated: seeks are
  // exact).
  void seek_to_time(Time time, Time before, Time after);
  void set_muted(bool muted);
  bool muted();
  const PlayerItemRef& current_item() const { return item_; }

  // The item time at host time `host` seconds.
  double time_at(double host);
  // Whether the sound goes to an audio device, whose clock the player follows.
  bool plays_on_device() const { return bool(audio_); }
  // Stops the player where it is, as a stall or an interruption does (its rate reads 0).
  void stop_by_itself();

 private:
  explicit Player(PlayerItemRef item);
  struct Seek {
    double target, lands_at;
  };
  // Folds a seek that has landed by `now` into the anchor (lock held).
  void settle(double now);
  // Moves the anchor to `now` with the time there (lock held).
  void reanchor(double now);
  double time_locked(double host);

  std::mutex lock_;
  PlayerItemRef item_;
  float rate_ = 0;
  double anchor_host_ = 0, anchor_time_ = 0;
  std::optional<Seek> seek_;
  bool stopped_ = false;
  bool muted_ = false;
  // Declared after the item, so its decoder has stopped before the item goes.
  std::unique_ptr<PlayerAudio> audio_;
};
using PlayerRef = std::shared_ptr<Player>;

// The attributes given to initWithPixelBufferAttributes:.
struct PixelBufferAttributes {
  std::optional<int32_t> pixel_format_type;  // kCVPixelBufferPixelFormatTypeKey
  bool io_surface_properties = false;        // kCVPixelBufferIOSurfacePropertiesKey present
  bool metal_compatibility = false;          // kCVPixelBufferMetalCompatibilityKey
};

// AVPlayerItemVideoOutput.
class PlayerItemVideoOutput {
 public:
  explicit PlayerItemVideoOutput(PixelBufferAttributes attributes);
  ~PlayerItemVideoOutput();
  PlayerItemVideoOutput(const PlayerItemVideoOutput&) = delete;
  PlayerItemVideoOutput& operator=(const PlayerItemVideoOutput&) = delete;

  void set_suppresses_player_rendering(bool suppresses) { suppresses_ = suppresses; }
  bool suppresses_player_rendering() const { return suppresses_; }
  const PixelBufferAttributes& attributes() const { return attributes_; }

  // itemTimeForHostTime: the item's time at host time `host` seconds (invalid without an item
  // played by a player).
  Time item_time_for_host_time(double host);
  // hasNewPixelBufferForItemTime: whether the picture shown at the time differs from the last
  // one copied.
  bool has_new_pixel_buffer_for_item_time(Time time);
  // copyPixelBufferForItemTime:itemTimeForDisplay: the picture shown at the time, with the time
  // it is shown from; none before readiness, for an unsupported pixel format, or when nothing
  // decodes.
  cv::PixelBufferRef copy_pixel_buffer_for_item_time(Time time, Time* display_time);

 private:
  friend class PlayerItem;
  const AVFrame* frame_at(double t);

  PixelBufferAttributes attributes_;
  bool suppresses_ = false;
  std::weak_ptr<PlayerItem> item_;
  std::unique_ptr<FrameReader> reader_;
  bool reader_failed_ = false;
  std::optional<double> copied_time_;
};
using PlayerItemVideoOutputRef = std::shared_ptr<PlayerItemVideoOutput>;

}  // namespace os::avfoundation
