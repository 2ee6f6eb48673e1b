// Opening a video's media: the URL of its source, the asset with its header fields, the first
// usable track's metadata, and the detour of Ogg and Matroska audio through the foreign decoder.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "os/avfoundation/asset.h"
#include "os/foundation/url.h"
#include "quon/media/video.h"

namespace quon::media::video::macos {

struct Opened {
  os::avfoundation::AssetRef asset;
  MediaMeta meta;
};

// A CoreMedia time in seconds, 0 when it is not finite.
double seconds_or_zero(const os::avfoundation::Time& time);
std::expected<os::foundation::Url, std::string> source_url(const MediaSource& source);
std::expected<os::avfoundation::AssetRef, std::string> open_url_asset(const MediaSource& source,
                                                                      const HeaderFields& headers);
std::expected<Opened, std::string> probe(bool audio, const os::avfoundation::AssetRef& asset);
std::expected<Opened, std::string> open_wav(bool audio, const std::filesystem::path& path);
// The lower-cased extension of the source's last path segment.
std::optional<std::string> extension(const MediaSource& source);
bool is_foreign_ext(const MediaSource& source, bool audio);
std::expected<Opened, std::string> open(const MediaSource& source, const HeaderFields& headers,
                                        bool audio, ForeignCell& foreign);

}  // namespace quon::media::video::macos

namespace quon::media::video {

// The media's bytes decoded by the foreign decoder; with `sniff`, only bytes that start like
// Ogg or Matroska are decoded and a failed download is no foreign audio. Downloads keep to the
// limits; large bodies go to the decoded audio's folder unless the limits name another.
foreign::Fetched fetch_source(const MediaSource& source, const HeaderFields& headers, bool sniff,
                              const os::foundation::LoadLimits& load_limits = {});

}  // namespace quon::media::video
