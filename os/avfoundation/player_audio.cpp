// Decoding a player's audio track for the output, and the output the players share.
#include "os/avfoundation/player_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <mutex>
#include <vector>

#include "base/thread.h"
#include "os/avfoundation/libav.h"
#include "os/avfoundation/player.h"
#include "os/avfoundation/sim.h"

namespace os::avfoundation {

namespace {

std::mutex OUTPUT_LOCK;
std::weak_ptr<coreaudio::OutputStream> OUTPUT;
std::atomic<bool> SIMULATED_OUTPUT{false};

// One output for all players, open while any of them holds it: an audio server that restarts
// is reached again by the next player.
std::shared_ptr<coreaudio::OutputStream> shared_output() {
  std::lock_guard guard(OUTPUT_LOCK);
  if (auto open = OUTPUT.lock()) return open;
  auto opened = coreaudio::default_host().open_default_output();
  if (!opened) return nullptr;
  auto out = std::make_shared<coreaudio::OutputStream>(std::move(*opened));
  OUTPUT = out;
  return out;
}

bool plays_on_device() {
  return &coreaudio::default_host() == &coreaudio::host(coreaudio::HostKind::PortAudio) ||
         SIMULATED_OUTPUT.load();
}

struct SwrFreer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// The stream's samples as interleaved f32 in the output's channels and rate; empty when
// nothing decodes. Stops early when `cancel` is set.
std::vector<float> decode_track(const Asset& asset, int stream, uint16_t channels, uint32_t rate,
                                const std::atomic<bool>& cancel) {
  std::vector<float> out;
  libav::Input input = libav::open_input(asset.location(), asset.header_fields());
  if (!input.context || stream < 0 || unsigned(stream) >= input.context->nb_streams) return out;
  std::string why;
  libav::CodecContext codec = libav::open_decoder(input.context->streams[stream]->codecpar, why);
  if (!codec) return out;
  std::unique_ptr<SwrContext, SwrFreer> swr;
  AVChannelLayout out_layout;
  av_channel_layout_default(&out_layout, channels);
  libav::Frame frame(av_frame_alloc());
  libav::Packet packet(av_packet_alloc());
  // Converts one decoded frame, or flushes the converter when `f` is none.
  auto convert = [&](const AVFrame* f) {
    if (!swr) {
      if (!f) return;
      AVChannelLayout in_layout;
      if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, f->ch_layout.nb_channels);
      else
        av_channel_layout_copy(&in_layout, &f->ch_layout);
      SwrContext* s = nullptr;
      const int made =
          swr_alloc_set_opts2(&s, &out_layout, AV_SAMPLE_FMT_FLT, int(rate), &in_layout,
                              AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&in_layout);
      swr.reset(s);
      if (made < 0 || swr_init(s) < 0) {
        swr.reset();
        return;
      }
    }
    const int in_frames = f ? f->nb_samples : 0;
    const int room = swr_get_out_samples(swr.get(), in_frames);
    if (room <= 0) return;
    const size_t at = out.size();
    out.resize(at + size_t(room) * channels);
    auto* dst = reinterpret_cast<uint8_t*>(out.data() + at);
    const int got =
        swr_convert(swr.get(), &dst, room,
                    f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, in_frames);
    out.resize(at + size_t(std::max(got, 0)) * channels);
  };
  auto drain = [&] {
    while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
      convert(frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (!cancel.load() && av_read_frame(input.context.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0)
      drain();
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(codec.get(), nullptr);
  drain();
  convert(nullptr);
  av_channel_layout_uninit(&out_layout);
  return out;
}

}  // namespace

std::unique_ptr<PlayerAudio> PlayerAudio::open(const AssetRef& asset) {
  if (!plays_on_device()) return nullptr;
  const auto tracks = asset->tracks_with_media_type(MediaType::Audio);
  if (tracks.empty()) return nullptr;
  auto output = shared_output();
  if (!output) return nullptr;
  std::unique_ptr<PlayerAudio> audio(new PlayerAudio);
  const auto& mixer = output->mixer();
  audio->output_ = std::move(output);
  audio->track_ =
      std::make_shared<coreaudio::Track>(mixer->channels(), mixer->sample_rate(), host_seconds);
  mixer->attach(audio->track_);
  // The thread ends before the destructor returns, so it may use the object.
  auto decoder = base::spawn_named(
      "av-audio-decode", [a = audio.get(), asset, stream = tracks.front().stream,
                          channels = mixer->channels(), rate = mixer->sample_rate()] {
        a->track_->set_samples(decode_track(*asset, stream, channels, rate, a->cancel_));
      });
  if (decoder) audio->decoder_ = std::move(*decoder);
  return audio;
}

PlayerAudio::~PlayerAudio() {
  cancel_.store(true);
  if (decoder_.joinable()) decoder_.join();
  if (output_ && track_) output_->mixer()->detach(track_.get());
}

namespace sim {

void play_through_output(bool on) {
  SIMULATED_OUTPUT.store(on);
}

}  // namespace sim

}  // namespace os::avfoundation
