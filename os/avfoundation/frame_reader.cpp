// Forward decoding of a video track with seeks when the asked time jumps.
#include "os/avfoundation/frame_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>

namespace os::avfoundation {

std::unique_ptr<FrameReader> FrameReader::open(const Asset& asset, std::string& why) {
  if (const auto e = asset.error()) {
    why = e->localized_description;
    return nullptr;
  }
  const auto tracks = asset.tracks_with_media_type(MediaType::Video);
  if (tracks.empty()) {
    why = "The operation could not be completed";
    return nullptr;
  }
  std::unique_ptr<FrameReader> r(new FrameReader());
  r->input_ = libav::open_input(asset.location(), asset.header_fields());
  if (!r->input_.context) {
    why = r->input_.error;
    return nullptr;
  }
  r->stream_ = tracks.front().stream;
  const AVStream* s = r->input_.context->streams[r->stream_];
  r->time_base_ = av_q2d(s->time_base);
  r->start_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
  r->codec_ = libav::open_decoder(s->codecpar, why);
  if (!r->codec_) return nullptr;
  return r;
}

double FrameReader::seconds(const AVFrame* f) const {
  const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  return double((ts == AV_NOPTS_VALUE ? start_ : ts) - start_) * time_base_;
}

libav::Frame FrameReader::read() {
  libav::Frame frame(av_frame_alloc());
  libav::Packet packet(av_packet_alloc());
  while (true) {
    const int got = avcodec_receive_frame(codec_.get(), frame.get());
    if (got == 0) return frame;
    if (got != AVERROR(EAGAIN)) return {};
    if (eof_) return {};
    const int rc = av_read_frame(input_.context.get(), packet.get());
    if (rc < 0) {
      eof_ = true;
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (packet->stream_index == stream_) avcodec_send_packet(codec_.get(), packet.get());
    av_packet_unref(packet.get());
  }
}

void FrameReader::seek(double t) {
  const int64_t ts = start_ + int64_t(std::floor(t / time_base_));
  av_seek_frame(input_.context.get(), stream_, ts, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(codec_.get());
  current_.reset();
  next_.reset();
  eof_ = false;
}

const AVFrame* FrameReader::at(double t) {
  const bool reusable = current_ && t >= current_time_ && t < current_time_ + 1.0;
  if (!reusable) seek(t);
  while (true) {
    if (!next_) {
      next_ = read();
      if (!next_) break;
      next_time_ = seconds(next_.get());
    }
    if (current_ && next_time_ > t) break;
    current_ = std::move(next_);
    current_time_ = next_time_;
  }
  return current_.get();
}

}  // namespace os::avfoundation
