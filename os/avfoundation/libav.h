// Owning handles over libavformat and libavcodec, for the asset layer and the foreign audio
// decoder: inputs opened from a location or from memory, decoders, frames and packets.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct AVIOContext;

namespace os::avfoundation::libav {

struct FormatCloser {
  void operator()(AVFormatContext* f) const;
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const;
};
struct FrameFreer {
  void operator()(AVFrame* f) const;
};
struct PacketFreer {
  void operator()(AVPacket* p) const;
};
struct IoFreer {
  void operator()(AVIOContext* io) const;
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

// An opened, probed input. For an input read from memory the I/O context and the bytes stay
// with it (declared before the format context, so they outlive it).
struct Input {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::unique_ptr<AVIOContext, IoFreer> io;
  std::unique_ptr<AVFormatContext, FormatCloser> context;
  std::string error;  // set when context is none
  size_t position = 0;
};

// Opens and probes a file path or URL; HTTP header fields go with a URL's request.
Input open_input(const std::string& location,
                 const std::vector<std::pair<std::string, std::string>>& headers);
// Opens and probes bytes in memory, seekable, with the library's default formats and no hint.
std::unique_ptr<Input> open_memory(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                   size_t read_buffer);
// A decoder for the stream's parameters with default options; none with `why` set.
CodecContext open_decoder(const AVCodecParameters* parameters, std::string& why);
// av_strerror's text.
std::string error_text(int code);

}  // namespace os::avfoundation::libav
