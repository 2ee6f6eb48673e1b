// The player on the audio device's clock or the host clock, its item's readiness and its video
// output's copies.
#include "os/avfoundation/player.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "os/avfoundation/frame_reader.h"
#include "os/avfoundation/player_audio.h"
#include "os/avfoundation/sim.h"
#include "os/cv/cv.h"
#include "os/dispatch/main_queue.h"

namespace os::avfoundation {

namespace {

struct PlayerDesk {
  std::mutex lock;
  double ready_latency = 0;
  double seek_latency = 0;
  std::optional<std::optional<std::string>> next_failure;
  std::vector<std::weak_ptr<Player>> players;
  size_t made = 0;
  size_t released_off_main = 0;
};

PlayerDesk& player_desk() {
  static PlayerDesk d;
  return d;
}

// The display size of a track: its natural size through its transform.
Size item_display_size(const AssetTrack& t) {
  const auto& m = t.preferred_transform;
  const double w = t.natural_size.width, h = t.natural_size.height;
  return {std::round(std::abs(w * m.a + h * m.c)), std::round(std::abs(w * m.b + h * m.d))};
}

}  // namespace

double host_seconds() {
  return double(cv::current_host_time()) / cv::host_clock_frequency();
}

// --- PlayerItem ---

std::shared_ptr<PlayerItem> PlayerItem::with_asset(AssetRef asset) {
  return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItem::PlayerItem(AssetRef asset) : asset_(std::move(asset)) {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  ready_at_ = host_seconds() + d.ready_latency;
  injected_failure_ = std::exchange(d.next_failure, std::nullopt);
}

ItemStatus PlayerItem::status_at(double now) {
  std::lock_guard guard(lock_);
  if (status_ != ItemStatus::Unknown || now < ready_at_) return status_;
  if (injected_failure_) {
    status_ = ItemStatus::Failed;
    if (*injected_failure_) error_ = Error{**injected_failure_};
  } else if (const auto e = asset_->error()) {
    status_ = ItemStatus::Failed;
    error_ = e;
  } else if (asset_->tracks_with_media_type(MediaType::Video).empty() &&
             asset_->tracks_with_media_type(MediaType::Audio).empty()) {
    status_ = ItemStatus::Failed;
    error_ = Error{"Cannot Open"};
  } else {
    status_ = ItemStatus::ReadyToPlay;
  }
  return status_;
}

ItemStatus PlayerItem::status() {
  return status_at(host_seconds());
}

std::optional<Error> PlayerItem::error() {
  std::lock_guard guard(lock_);
  return error_;
}

Size PlayerItem::presentation_size() {
  if (status() != ItemStatus::ReadyToPlay) return {};
  const auto tracks = asset_->tracks_with_media_type(MediaType::Video);
  return tracks.empty() ? Size{} : item_display_size(tracks.front());
}

Time PlayerItem::duration() {
  if (status() != ItemStatus::ReadyToPlay) return Time{};
  return asset_->duration();
}

double PlayerItem::duration_seconds() {
  const double d = time_get_seconds(duration());
  return std::isfinite(d) ? d : 0;
}

void PlayerItem::add_output(const std::shared_ptr<PlayerItemVideoOutput>& output) {
  output->item_ = weak_from_this();
}

// --- Player ---

std::shared_ptr<Player> Player::with_player_item(PlayerItemRef item) {
  std::shared_ptr<Player> p(new Player(item));
  {
    std::lock_guard guard(item->lock_);
    item->player_ = p;
  }
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  std::erase_if(d.players, [](const std::weak_ptr<Player>& w) { return w.expired(); });
  d.players.push_back(p);
  ++d.made;
  return p;
}

Player::Player(PlayerItemRef item) : item_(std::move(item)) {
  anchor_host_ = host_seconds();
  audio_ = PlayerAudio::open(item_->asset());
}

Player::~Player() {
  if (dispatch::is_main()) return;
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  ++d.released_off_main;
}

double Player::time_locked(double host) {
  const double duration = item_->duration_seconds();
  if (audio_) {
    // The sound's last sample heard is the item's end, whatever the decoder's length.
    coreaudio::Track& track = audio_->track();
    const double t = track.time(host);
    if (track.loaded() && t >= track.duration()) return duration;
    return std::clamp(t, 0.0, duration);
  }
  double from_host = anchor_host_, from_time = anchor_time_;
  if (seek_) {
    if (host < seek_->lands_at) return anchor_time_;
    from_host = seek_->lands_at;
    from_time = seek_->target;
  }
  const ItemStatus status = item_->status_at(host);
  double t = from_time;
  if (status == ItemStatus::ReadyToPlay && !stopped_ && rate_ != 0) {
    const double start = std::max(from_host, std::min(item_->ready_at_, host));
    t += std::max(host - start, 0.0) * double(rate_);
  }
  return std::clamp(t, 0.0, duration);
}

void Player::settle(double now) {
  if (seek_ && now >= seek_->lands_at) {
    anchor_time_ = time_locked(now);
    anchor_host_ = now;
    seek_.reset();
  }
}

void Player::reanchor(double now) {
  settle(now);
  if (seek_) return;  // a seek in flight holds the time where it is
  anchor_time_ = time_locked(now);
  anchor_host_ = now;
}

double Player::time_at(double host) {
  std::lock_guard guard(lock_);
  return time_locked(host);
}

Time Player::current_time() {
  return make_time_with_seconds(time_at(host_seconds()), 600000);
}

float Player::rate() {
  std::lock_guard guard(lock_);
  if (stopped_ || rate_ == 0) return 0;
  const double now = host_seconds();
  if (seek_ && now < seek_->lands_at) return rate_;  // a seek in progress keeps the rate
  const double duration = item_->duration_seconds();
  if (item_->status_at(now) == ItemStatus::ReadyToPlay && time_locked(now) >= duration) return 0;
  return rate_;
}

void Player::set_rate(float rate) {
  std::lock_guard guard(lock_);
  reanchor(host_seconds());
  rate_ = rate;
  stopped_ = false;
  if (audio_) audio_->track().set_rate(rate);
}

void Player::seek_to_time(Time time, Time, Time) {
  std::lock_guard guard(lock_);
  const double now = host_seconds();
  reanchor(now);
  double target = time_get_seconds(time);
  if (!std::isfinite(target)) return;
  target = std::max(target, 0.0);
  if (item_->status_at(now) == ItemStatus::ReadyToPlay)
    target = std::min(target, item_->duration_seconds());
  if (audio_) {
    audio_->track().seek(target);
    return;
  }
  double latency;
  {
    PlayerDesk& d = player_desk();
    std::lock_guard desk_guard(d.lock);
    latency = d.seek_latency;
  }
  seek_ = Seek{target, now + latency};
  settle(now);
}

void Player::set_muted(bool muted) {
  std::lock_guard guard(lock_);
  muted_ = muted;
  if (audio_) audio_->track().set_muted(muted);
}

bool Player::muted() {
  std::lock_guard guard(lock_);
  return muted_;
}

void Player::stop_by_itself() {
  std::lock_guard guard(lock_);
  reanchor(host_seconds());
  stopped_ = true;
  if (audio_) audio_->track().set_rate(0);
}

// --- PlayerItemVideoOutput ---

PlayerItemVideoOutput::PlayerItemVideoOutput(PixelBufferAttributes attributes)
    : attributes_(attributes) {}
PlayerItemVideoOutput::~PlayerItemVideoOutput() = default;

Time PlayerItemVideoOutput::item_time_for_host_time(double host) {
  const PlayerItemRef item = item_.lock();
  if (!item) return Time{};
  std::shared_ptr<Player> player;
  {
    std::lock_guard guard(item->lock_);
    player = item->player_.lock();
  }
  if (!player) return Time{};
  return make_time_with_seconds(player->time_at(host), 600000);
}

const AVFrame* PlayerItemVideoOutput::frame_at(double t) {
  const PlayerItemRef item = item_.lock();
  if (!item || item->status() != ItemStatus::ReadyToPlay || reader_failed_) return nullptr;
  if (!reader_) {
    std::string why;
    reader_ = FrameReader::open(*item->asset(), why);
    if (!reader_) {
      reader_failed_ = true;
      return nullptr;
    }
  }
  return reader_->at(t);
}

bool PlayerItemVideoOutput::has_new_pixel_buffer_for_item_time(Time time) {
  const double t = time_get_seconds(time);
  if (!std::isfinite(t)) return false;
  if (!frame_at(std::max(t, 0.0))) return false;
  return copied_time_ != reader_->shown_time();
}

cv::PixelBufferRef PlayerItemVideoOutput::copy_pixel_buffer_for_item_time(Time time,
                                                                          Time* display_time) {
  const double t = time_get_seconds(time);
  if (!std::isfinite(t)) return nullptr;
  const AVFrame* f = frame_at(std::max(t, 0.0));
  if (!f || f->width <= 0 || f->height <= 0) return nullptr;
  const uint32_t format = uint32_t(attributes_.pixel_format_type.value_or(0));
  AVPixelFormat out;
  bool full_range = false;
  if (format == cv::kPixelFormat420YpCbCr8BiPlanarVideoRange) {
    out = AV_PIX_FMT_NV12;
  } else if (format == cv::kPixelFormat420YpCbCr8BiPlanarFullRange) {
    out = AV_PIX_FMT_NV12;
    full_range = true;
  } else if (format == cv::kPixelFormat32BGRA) {
    out = AV_PIX_FMT_BGRA;
  } else {
    return nullptr;
  }
  cv::PixelBufferRef buffer =
      cv::create_pixel_buffer(uint32_t(f->width), uint32_t(f->height), format);
  if (!buffer) return nullptr;
  SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width,
                                   f->height, out, SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) return nullptr;
  // Y'CbCr to Y'CbCr keeps the source's matrix; only the range may change.
  const bool bt709 = f->colorspace == AVCOL_SPC_BT709;
  const int* coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
  sws_setColorspaceDetails(sws, coefficients, f->color_range == AVCOL_RANGE_JPEG, coefficients,
                           full_range ? 1 : 0, 0, 1 << 16, 1 << 16);
  uint8_t* dst[4] = {};
  int stride[4] = {};
  if (out == AV_PIX_FMT_BGRA) {
    dst[0] = buffer->packed.data();
    stride[0] = int(buffer->packed_bytes_per_row);
  } else {
    for (size_t p = 0; p < 2; ++p) {
      dst[p] = buffer->planes[p].bytes.data();
      stride[p] = int(buffer->planes[p].bytes_per_row);
    }
  }
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
  sws_freeContext(sws);
  cv::set_attachment(
      *buffer, cv::kImageBufferYCbCrMatrixKey,
      bt709 ? cv::kImageBufferYCbCrMatrix_ITU_R_709_2 : cv::kImageBufferYCbCrMatrix_ITU_R_601_4);
  // An unstated transfer is taken as sRGB: the picture's R'G'B' is shown as it is.
  cv::set_attachment(*buffer, cv::kImageBufferTransferFunctionKey,
                     f->color_trc == AVCOL_TRC_BT709 ? cv::kImageBufferTransferFunction_ITU_R_709_2
                                                     : cv::kImageBufferTransferFunction_sRGB);
  copied_time_ = reader_->shown_time();
  if (display_time) *display_time = make_time_with_seconds(*copied_time_, 600000);
  return buffer;
}

// --- the controls ---

namespace sim {

void reset() {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  d.ready_latency = 0;
  d.seek_latency = 0;
  d.next_failure.reset();
  d.made = 0;
  d.released_off_main = 0;
  play_through_output(false);
}

void set_ready_latency(double seconds) {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  d.ready_latency = seconds;
}

void fail_next_item(std::optional<std::string> description) {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  d.next_failure = std::move(description);
}

void set_seek_latency(double seconds) {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  d.seek_latency = seconds;
}

std::vector<std::shared_ptr<Player>> players() {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  std::vector<std::shared_ptr<Player>> out;
  for (const auto& w : d.players)
    if (auto p = w.lock()) out.push_back(std::move(p));
  return out;
}

size_t players_made() {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  return d.made;
}

size_t released_off_main() {
  PlayerDesk& d = player_desk();
  std::lock_guard guard(d.lock);
  return d.released_off_main;
}

}  // namespace sim

}  // namespace os::avfoundation
