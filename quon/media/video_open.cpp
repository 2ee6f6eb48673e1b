// Media sources and opening.
#include "quon/media/video_open.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "quon/media/foreign.h"

namespace quon::media::video::macos {

namespace av = os::avfoundation;
namespace fd = os::foundation;

namespace {

constexpr const char* kForeignExtensions[] = {"ogg", "oga", "mka", "mkv", "opus", "webm"};

std::optional<std::string> extension_of(std::string_view segment) {
  const size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == segment.size()) return std::nullopt;
  std::string ext(segment.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

}  // namespace

double seconds_or_zero(const av::Time& t) {
  const double s = av::time_get_seconds(t);
  return std::isfinite(s) ? s : 0;
}

std::expected<fd::Url, std::string> source_url(const MediaSource& source) {
  if (const auto* u = std::get_if<MediaSource::Url>(&source.where)) {
    auto url = fd::url_with_string(u->url);
    if (!url) return std::unexpected(fmt::format("invalid URL: {}", u->url));
    return *url;
  }
  const auto& path = std::get<MediaSource::File>(source.where).path;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return std::unexpected(fmt::format("no such file: {}", path.string()));
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  return fd::file_url_with_path(absolute);
}

std::expected<av::AssetRef, std::string> open_url_asset(const MediaSource& source,
                                                        const HeaderFields& headers) {
  auto url = source_url(source);
  if (!url) return std::unexpected(url.error());
  // A repeated name keeps its last value, as a dictionary built in list order does.
  av::HeaderFields fields;
  for (const auto& [name, value] : headers) {
    auto same =
        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
    if (same != fields.end())
      same->second = value;
    else
      fields.emplace_back(name, value);
  }
  return av::Asset::url_asset(std::move(*url), std::move(fields));
}

std::expected<Opened, std::string> probe(bool audio, const av::AssetRef& asset) {
  if (audio) {
    const auto tracks = asset->tracks_with_media_type(av::MediaType::Audio);
    if (tracks.empty())
      return std::unexpected(
          "no playable audio track (unreachable, or a format AVFoundation can't read)");
    return Opened{asset, MediaMeta{seconds_or_zero(asset->duration()), 1.0 / 30, std::nullopt}};
  }
  const auto tracks = asset->tracks_with_media_type(av::MediaType::Video);
  if (tracks.empty()) return std::unexpected("no playable video track");
  const av::AssetTrack& t = tracks.front();
  const av::Transform& m = t.preferred_transform;
  const double w = std::round(std::abs(t.natural_size.width * m.a + t.natural_size.height * m.c));
  const double h = std::round(std::abs(t.natural_size.width * m.b + t.natural_size.height * m.d));
  if (!(w >= 1) || !(h >= 1)) return std::unexpected("video track has no size");
  double interval = 1.0 / 30;
  if (const double min = seconds_or_zero(t.min_frame_duration); min > 0)
    interval = min;
  else if (t.nominal_frame_rate > 0)
    interval = 1.0 / double(t.nominal_frame_rate);
  MediaMeta meta{
      seconds_or_zero(asset->duration()), interval,
      std::pair(uint32_t(std::min(w, 4294967295.0)), uint32_t(std::min(h, 4294967295.0)))};
  return Opened{asset, meta};
}

std::expected<Opened, std::string> open_wav(bool audio, const std::filesystem::path& path) {
  return probe(audio, av::Asset::url_asset(fd::file_url_with_path(path)));
}

std::optional<std::string> extension(const MediaSource& source) {
  if (const auto* u = std::get_if<MediaSource::Url>(&source.where)) {
    std::string_view s = u->url;
    s = s.substr(0, s.find_first_of("?#"));
    std::string_view path = s;
    if (const size_t scheme = s.find("://"); scheme != std::string_view::npos) {
      const size_t slash = s.find('/', scheme + 3);
      path = slash == std::string_view::npos ? std::string_view{} : s.substr(slash + 1);
    }
    const size_t last = path.rfind('/');
    return extension_of(last == std::string_view::npos ? path : path.substr(last + 1));
  }
  const auto& p = std::get<MediaSource::File>(source.where).path;
  if (!p.has_filename()) return std::nullopt;
  return extension_of(p.filename().string());
}

bool is_foreign_ext(const MediaSource& source, bool audio) {
  if (!audio) return false;
  const auto ext = extension(source);
  if (!ext) return false;
  return std::find(std::begin(kForeignExtensions), std::end(kForeignExtensions), *ext) !=
         std::end(kForeignExtensions);
}

std::expected<Opened, std::string> open(const MediaSource& source, const HeaderFields& headers,
                                        bool audio, ForeignCell& foreign) {
  // What the cell holds as an opening: its message, the fallback, or the decoded file opened.
  const auto from_cell = [&](const foreign::Fetched& f,
                             std::string none) -> std::expected<Opened, std::string> {
    if (const auto* message = std::get_if<std::string>(&f)) return std::unexpected(*message);
    if (std::holds_alternative<foreign::NoForeignAudio>(f)) return std::unexpected(std::move(none));
    return open_wav(audio, std::get<std::shared_ptr<foreign::Wav>>(f)->path());
  };
  if (is_foreign_ext(source, audio)) {
    const auto& f = foreign.get_or_fill([&] { return fetch_source(source, headers, false); });
    return from_cell(f, "no Ogg or WebM audio");
  }
  auto asset = open_url_asset(source, headers);
  if (!asset) return std::unexpected(asset.error());
  auto result = probe(audio, *asset);
  if (!result && audio) {
    const auto& f = foreign.get_or_fill([&] { return fetch_source(source, headers, true); });
    return from_cell(f, result.error());
  }
  return result;
}

}  // namespace quon::media::video::macos

namespace quon::media::video {

foreign::Fetched fetch_source(const MediaSource& source, const HeaderFields& headers, bool sniff,
                              const os::foundation::LoadLimits& load_limits) {
  std::optional<std::string> message;
  std::vector<uint8_t> bytes;
  std::shared_ptr<os::foundation::SpooledBody> spooled;
  if (std::holds_alternative<MediaSource::Url>(source.where)) {
    auto url = macos::source_url(source);
    if (!url) {
      message = url.error();
    } else {
      os::foundation::UrlRequest request{std::move(*url), {}};
      for (const auto& [name, value] : headers)
        request.set_value(value, name);
      // Large media goes to a private file next to the decoded audio, not into memory.
      os::foundation::LoadLimits limits = load_limits;
      if (!limits.spool_folder) {
        if (auto dir = foreign::folder()) limits.spool_folder = *dir;
      }
      auto got = os::foundation::send_synchronous_request(request, limits);
      if (got.error)
        message = got.error->localized_description;
      else if (got.response && got.response->status_code &&
               (*got.response->status_code < 200 || *got.response->status_code > 299))
        message = fmt::format("HTTP {}", *got.response->status_code);
      else if (got.file)
        spooled = std::move(got.file);
      else
        bytes = std::move(*got.data);
    }
  } else {
    const auto& path = std::get<MediaSource::File>(source.where).path;
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (std::filesystem::is_directory(path, ec)) {
      // Reading a folder's stream would throw rather than fail.
      message = fmt::format("can't read {}: {}", path.string(), std::strerror(EISDIR));
    } else if (!in) {
      message = fmt::format("can't read {}: {}", path.string(), std::strerror(errno));
    } else {
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) message = fmt::format("can't read {}: {}", path.string(), std::strerror(errno));
    }
  }
  if (message) {
    if (sniff) return foreign::NoForeignAudio{};
    return *message;
  }
  static constexpr uint8_t kOgg[] = {0x4F, 0x67, 0x67, 0x53};
  static constexpr uint8_t kEbml[] = {0x1A, 0x45, 0xDF, 0xA3};
  if (spooled) {
    uint8_t head[4] = {};
    std::ifstream(spooled->path(), std::ios::binary).read(reinterpret_cast<char*>(head), 4);
    const bool signature = spooled->size() >= 4 &&
                           (std::equal(kOgg, kOgg + 4, head) || std::equal(kEbml, kEbml + 4, head));
    if (sniff && !signature) return foreign::NoForeignAudio{};
    auto wav = foreign::decode_file(spooled->path());
    if (!wav) return wav.error();
    return std::move(*wav);
  }
  const bool signature = bytes.size() >= 4 && (std::equal(kOgg, kOgg + 4, bytes.begin()) ||
                                               std::equal(kEbml, kEbml + 4, bytes.begin()));
  if (!sniff || signature) {
    auto wav = foreign::decode(std::move(bytes));
    if (!wav) return wav.error();
    return std::move(*wav);
  }
  return foreign::NoForeignAudio{};
}

}  // namespace quon::media::video
