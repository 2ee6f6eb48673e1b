// libav handles: opening inputs quietly, memory I/O and decoders.
#include "os/avfoundation/libav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace os::avfoundation::libav {

void FormatCloser::operator()(AVFormatContext* f) const {
  avformat_close_input(&f);
}
void CodecCloser::operator()(AVCodecContext* c) const {
  avcodec_free_context(&c);
}
void FrameFreer::operator()(AVFrame* f) const {
  av_frame_free(&f);
}
void PacketFreer::operator()(AVPacket* p) const {
  av_packet_free(&p);
}
void IoFreer::operator()(AVIOContext* io) const {
  if (!io) return;
  av_freep(&io->buffer);
  avio_context_free(&io);
}

namespace {

void quiet() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
  });
}

int read_memory(void* opaque, uint8_t* buf, int size) {
  auto* in = static_cast<Input*>(opaque);
  const size_t left = in->bytes->size() - std::min(in->position, in->bytes->size());
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, size_t(size));
  std::memcpy(buf, in->bytes->data() + in->position, n);
  in->position += n;
  return int(n);
}

int64_t seek_memory(void* opaque, int64_t offset, int whence) {
  auto* in = static_cast<Input*>(opaque);
  const int64_t size = int64_t(in->bytes->size());
  int64_t to = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      to = offset;
      break;
    case SEEK_CUR:
      to = int64_t(in->position) + offset;
      break;
    case SEEK_END:
      to = size + offset;
      break;
    default:
      return -1;
  }
  if (to < 0) return -1;
  in->position = size_t(to);
  return to;
}

}  // namespace

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Input open_input(const std::string& location,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  quiet();
  Input in;
  AVDictionary* options = nullptr;
  if (!headers.empty()) {
    std::string lines;
    for (const auto& [name, value] : headers)
      lines += name + ": " + value + "\r\n";
    av_dict_set(&options, "headers", lines.c_str(), 0);
  }
  AVFormatContext* f = nullptr;
  int rc = avformat_open_input(&f, location.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    in.error = error_text(rc);
    return in;
  }
  in.context.reset(f);
  if ((rc = avformat_find_stream_info(f, nullptr)) < 0) {
    in.context.reset();
    in.error = error_text(rc);
  }
  return in;
}

std::unique_ptr<Input> open_memory(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                   size_t read_buffer) {
  quiet();
  auto in = std::make_unique<Input>();
  in->bytes = std::move(bytes);
  auto* buffer = static_cast<uint8_t*>(av_malloc(read_buffer));
  in->io.reset(
      avio_alloc_context(buffer, int(read_buffer), 0, in.get(), read_memory, nullptr, seek_memory));
  if (!in->io) {
    av_free(buffer);
    in->error = error_text(AVERROR(ENOMEM));
    return in;
  }
  AVFormatContext* f = avformat_alloc_context();
  f->pb = in->io.get();
  f->flags |= AVFMT_FLAG_CUSTOM_IO;
  int rc = avformat_open_input(&f, nullptr, nullptr, nullptr);
  if (rc < 0) {
    in->error = error_text(rc);
    return in;
  }
  in->context.reset(f);
  if ((rc = avformat_find_stream_info(f, nullptr)) < 0) {
    in->context.reset();
    in->error = error_text(rc);
  }
  return in;
}

CodecContext open_decoder(const AVCodecParameters* p, std::string& why) {
  const AVCodec* codec = avcodec_find_decoder(p->codec_id);
  if (!codec) {
    why = "no decoder for this codec";
    return {};
  }
  CodecContext c(avcodec_alloc_context3(codec));
  int rc = avcodec_parameters_to_context(c.get(), p);
  if (rc >= 0) rc = avcodec_open2(c.get(), codec, nullptr);
  if (rc < 0) {
    why = error_text(rc);
    return {};
  }
  return c;
}

}  // namespace os::avfoundation::libav
