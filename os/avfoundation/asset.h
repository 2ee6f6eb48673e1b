// AVFoundation's assets, tracks and image generator as the media code uses them, over
// libavformat and libavcodec (Ogg and Matroska are refused, as AVFoundation refuses them). An
// asset loads its header fields and tracks on first use; the
// image generator decodes the picture shown at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/cg/bitmap.h"
#include "os/foundation/url.h"

namespace os::avfoundation {

// CoreMedia time: a value over a timescale; invalid or indefinite times read as NaN seconds.
struct Time {
  int64_t value = 0;
  int32_t timescale = 0;  // 0: invalid
};
Time make_time_with_seconds(double seconds, int32_t timescale);
double time_get_seconds(const Time& time);
inline constexpr Time kTimeZero{0, 1};

// CGAffineTransform: (x, y) → (a·x + c·y + tx, b·x + d·y + ty).
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

struct Size {
  double width = 0, height = 0;
};

class FrameReader;

enum class MediaType : uint8_t { Video, Audio };

struct Error {
  std::string localized_description;
};

struct AssetTrack {
  MediaType type = MediaType::Video;
  int stream = 0;
  Size natural_size;
  Transform preferred_transform;
  Time min_frame_duration;
  float nominal_frame_rate = 0;
};

// The header fields given with AVURLAssetHTTPHeaderFieldsKey.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

class Asset {
 public:
  // URLAssetWithURL:options: (nothing is read yet).
  static std::shared_ptr<Asset> url_asset(foundation::Url url, HeaderFields headers = {});

  const foundation::Url& url() const { return url_; }
  const HeaderFields& header_fields() const { return headers_; }
  // duration: invalid when the medium cannot be read.
  Time duration() const;
  // tracksWithMediaType: empty when the medium cannot be read.
  std::vector<AssetTrack> tracks_with_media_type(MediaType type) const;
  // Why the medium could not be read, once a property was asked for.
  std::optional<Error> error() const;

  // The address libavformat opens: the file's path or the URL.
  std::string location() const;

 private:
  struct Loaded {
    std::optional<Error> error;
    Time duration;
    std::vector<AssetTrack> tracks;
  };
  Asset(foundation::Url url, HeaderFields headers);
  const Loaded& load() const;

  foundation::Url url_;
  HeaderFields headers_;
  mutable std::once_flag once_;
  mutable Loaded loaded_;
};
using AssetRef = std::shared_ptr<Asset>;

// AVAssetImageGenerator.
class ImageGenerator {
 public:
  static std::unique_ptr<ImageGenerator> with_asset(AssetRef asset);
  ~ImageGenerator();
  ImageGenerator(const ImageGenerator&) = delete;
  ImageGenerator& operator=(const ImageGenerator&) = delete;

  void set_applies_preferred_track_transform(bool applies) { applies_transform_ = applies; }
  void set_requested_time_tolerance_before(Time t) { tolerance_before_ = t; }
  void set_requested_time_tolerance_after(Time t) { tolerance_after_ = t; }
  void set_maximum_size(Size size) { maximum_size_ = size; }

  // copyCGImageAtTime:actualTime:error:, with zero tolerances the picture shown at the time.
  std::pair<cg::ImageRef, std::optional<Error>> copy_cg_image_at_time(Time time);

 private:
  explicit ImageGenerator(AssetRef asset);
  AssetRef asset_;
  bool applies_transform_ = false;
  Time tolerance_before_{}, tolerance_after_{};
  Size maximum_size_{};
  std::unique_ptr<FrameReader> decoder_;
};

}  // namespace os::avfoundation
