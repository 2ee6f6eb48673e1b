// Assets over libavformat: the header fields and tracks read once, the display matrix as the
// preferred transform, and the image generator's frame-accurate decoding.
#include "os/avfoundation/asset.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

#include "os/avfoundation/frame_reader.h"

namespace os::avfoundation {

Time make_time_with_seconds(double seconds, int32_t timescale) {
  if (!std::isfinite(seconds) || timescale <= 0) return Time{};
  return Time{int64_t(std::llround(seconds * double(timescale))), timescale};
}

double time_get_seconds(const Time& time) {
  if (time.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
  return double(time.value) / double(time.timescale);
}

std::shared_ptr<Asset> Asset::url_asset(foundation::Url url, HeaderFields headers) {
  return std::shared_ptr<Asset>(new Asset(std::move(url), std::move(headers)));
}

Asset::Asset(foundation::Url url, HeaderFields headers)
    : url_(std::move(url)), headers_(std::move(headers)) {}

std::string Asset::location() const {
  return url_.is_file() ? url_.path->string() : url_.string;
}

const Asset::Loaded& Asset::load() const {
  std::call_once(once_, [&] {
    libav::Input input = libav::open_input(location(), headers_);
    if (!input.context) {
      loaded_.error = Error{input.error};
      return;
    }
    AVFormatContext* f = input.context.get();
    // Containers AVFoundation does not read.
    const std::string_view format = f->iformat ? f->iformat->name : "";
    if (format == "ogg" || format.starts_with("matroska")) {
      loaded_.error = Error{"Cannot Open"};
      return;
    }
    if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
      loaded_.duration = Time{f->duration, AV_TIME_BASE};
    else
      loaded_.duration = kTimeZero;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
      const AVStream* s = f->streams[i];
      const AVCodecParameters* p = s->codecpar;
      AssetTrack t;
      t.stream = int(i);
      if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        t.type = MediaType::Audio;
      } else if (p->codec_type == AVMEDIA_TYPE_VIDEO &&
                 !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        t.type = MediaType::Video;
        t.natural_size = {double(p->width), double(p->height)};
        size_t size = 0;
        if (const uint8_t* m = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
            m && size >= 9 * sizeof(int32_t)) {
          int32_t mx[9];
          std::copy_n(m, sizeof mx, reinterpret_cast<uint8_t*>(mx));
          t.preferred_transform = {mx[0] / 65536.0, mx[1] / 65536.0, mx[3] / 65536.0,
                                   mx[4] / 65536.0, mx[6] / 65536.0, mx[7] / 65536.0};
        }
        if (s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0)
          t.min_frame_duration = Time{s->r_frame_rate.den, s->r_frame_rate.num};
        else
          t.min_frame_duration = kTimeZero;
        if (s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0)
          t.nominal_frame_rate = float(av_q2d(s->avg_frame_rate));
      } else {
        continue;
      }
      loaded_.tracks.push_back(t);
    }
  });
  return loaded_;
}

Time Asset::duration() const {
  const Loaded& l = load();
  return l.error ? Time{} : l.duration;
}

std::vector<AssetTrack> Asset::tracks_with_media_type(MediaType type) const {
  std::vector<AssetTrack> out;
  for (const AssetTrack& t : load().tracks)
    if (t.type == type) out.push_back(t);
  return out;
}

std::optional<Error> Asset::error() const {
  return load().error;
}

std::unique_ptr<ImageGenerator> ImageGenerator::with_asset(AssetRef asset) {
  return std::unique_ptr<ImageGenerator>(new ImageGenerator(std::move(asset)));
}

ImageGenerator::ImageGenerator(AssetRef asset) : asset_(std::move(asset)) {}
ImageGenerator::~ImageGenerator() = default;

namespace {

// The transform's quarter turn or flip as integers; none for any other transform.
std::optional<std::array<int, 4>> quarter(const Transform& t) {
  std::array<double, 4> v{t.a, t.b, t.c, t.d};
  std::array<int, 4> r{};
  for (size_t i = 0; i < 4; ++i) {
    r[i] = int(std::lround(v[i]));
    if (std::abs(v[i] - r[i]) > 0.001 || std::abs(r[i]) > 1) return std::nullopt;
  }
  const bool axis = r[1] == 0 && r[2] == 0 && r[0] != 0 && r[3] != 0;
  const bool swap = r[0] == 0 && r[3] == 0 && r[1] != 0 && r[2] != 0;
  if (!axis && !swap) return std::nullopt;
  return r;
}

}  // namespace

std::pair<cg::ImageRef, std::optional<Error>> ImageGenerator::copy_cg_image_at_time(Time time) {
  const double t = std::max(0.0, time_get_seconds(time));
  if (!decoder_) {
    std::string why;
    decoder_ = FrameReader::open(*asset_, why);
    if (!decoder_) return {nullptr, Error{why}};
  }
  const AVFrame* f = decoder_->at(t);
  if (!f || f->width <= 0 || f->height <= 0)
    return {nullptr, Error{"The operation could not be completed"}};

  const auto turn =
      applies_transform_
          ? quarter(asset_->tracks_with_media_type(MediaType::Video).front().preferred_transform)
          : std::nullopt;
  const std::array<int, 4> r = turn.value_or(std::array<int, 4>{1, 0, 0, 1});
  const bool swapped = r[0] == 0;
  // The drawn size, shrunk into the maximum size when one is set, before the turn.
  double w = f->width, h = f->height;
  const double dw = swapped ? h : w, dh = swapped ? w : h;
  double scale = 1;
  if (maximum_size_.width > 0 && maximum_size_.height > 0)
    scale = std::min({1.0, maximum_size_.width / dw, maximum_size_.height / dh});
  const int sw = std::max(1, int(std::lround(w * scale)));
  const int sh = std::max(1, int(std::lround(h * scale)));

  SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), sw, sh,
                                   AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws) return {nullptr, Error{"The operation could not be completed"}};
  const int cs = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
  sws_setColorspaceDetails(sws, sws_getCoefficients(cs), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> rgba(size_t(sw) * sh * 4);
  uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {sw * 4, 0, 0, 0};
  sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dst_stride);
  sws_freeContext(sws);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
  if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
    for (size_t i = 0; i < rgba.size(); i += 4)
      for (size_t c = 0; c < 3; ++c)
        rgba[i + c] = uint8_t((rgba[i + c] * rgba[i + 3] + 127) / 255);
  }

  auto image = std::make_shared<cg::Image>();
  if (r == std::array<int, 4>{1, 0, 0, 1}) {
    image->width = size_t(sw);
    image->height = size_t(sh);
    image->rgba = std::move(rgba);
    return {image, std::nullopt};
  }
  // Source pixel centres mapped by the turn, shifted so that the picture starts at 0.
  const int ow = swapped ? sh : sw, oh = swapped ? sw : sh;
  const int min_x = std::min(0, r[0] * sw) + std::min(0, r[2] * sh);
  const int min_y = std::min(0, r[1] * sw) + std::min(0, r[3] * sh);
  image->width = size_t(ow);
  image->height = size_t(oh);
  image->rgba.resize(rgba.size());
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      const int X = int(std::floor(r[0] * (x + 0.5) + r[2] * (y + 0.5))) - min_x;
      const int Y = int(std::floor(r[1] * (x + 0.5) + r[3] * (y + 0.5))) - min_y;
      std::copy_n(&rgba[(size_t(y) * sw + x) * 4], 4, &image->rgba[(size_t(Y) * ow + X) * 4]);
    }
  }
  return {image, std::nullopt};
}

}  // namespace os::avfoundation
