// Foreign audio: the container read by libavformat, Vorbis by libavcodec, Opus by libopus
// with the Ogg Opus rules (pre-skip, output gain, the end trimmed by the last granule).
#include "quon/media/foreign.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <fcntl.h>
#include <fmt/format.h>
#include <opus/opus.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "os/avfoundation/libav.h"
#include "os/temp_dir.h"

namespace quon::media::video::foreign {

namespace {

namespace libav = os::avfoundation::libav;

constexpr uint64_t kMaxSamples = 0x7FFFFFEE;
constexpr uint64_t kMaxDataBytes = 4294967258ull;
constexpr const char* kTooLong = "too long to decode (a WAV holds about 6 hours of 48 kHz stereo)";

std::atomic<uint64_t> COUNTER{0};

struct Failure {
  std::string message;
};

std::string write_error(std::string_view why) {
  return fmt::format("can't write decoded audio: {}", why);
}

// Deletes this user's own regular files older than a day; links and other entries stay.
void sweep(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto now = std::chrono::system_clock::now();
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified > std::chrono::seconds(86400)) ::unlink(it->path().c_str());
  }
}

// The WAV being written: the 44 header bytes reserved, samples through an 8192-byte buffer.
class Writer {
 public:
  Writer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
    buffer_.assign(44, 0);
  }
  ~Writer() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }

  void write_samples(std::span<const int16_t> samples) {
    total_ += samples.size();
    if (total_ >= kMaxSamples) throw Failure{kTooLong};
    for (int16_t s : samples) {
      buffer_.push_back(uint8_t(uint16_t(s) & 0xFF));
      buffer_.push_back(uint8_t(uint16_t(s) >> 8));
      if (buffer_.size() >= 8192) flush();
    }
  }

  void flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Failure{write_error(std::strerror(errno))};
      done += size_t(n);
    }
    buffer_.clear();
  }

  // Cuts the file to the header and `samples`, then writes the header.
  std::shared_ptr<Wav> finish(uint64_t samples, uint32_t channels, uint32_t rate) {
    const uint64_t data = samples * 2;
    flush();
    if (::ftruncate(fd_, off_t(data + 44)) != 0) throw Failure{write_error(std::strerror(errno))};
    std::array<uint8_t, 44> h{};
    size_t at = 0;
    const auto put = [&](const void* p, size_t n) {
      std::memcpy(h.data() + at, p, n);
      at += n;
    };
    const auto u32 = [&](uint32_t v) {
      const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
      put(b, 4);
    };
    const auto u16 = [&](uint16_t v) {
      const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
      put(b, 2);
    };
    put("RIFF", 4);
    u32(uint32_t(data + 36));
    put("WAVE", 4);
    put("fmt ", 4);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(rate);
    u32(rate * channels * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    put("data", 4);
    u32(uint32_t(data));
    if (::pwrite(fd_, h.data(), h.size(), 0) != ssize_t(h.size()))
      throw Failure{write_error(std::strerror(errno))};
    if (::close(std::exchange(fd_, -1)) != 0) throw Failure{write_error(std::strerror(errno))};
    kept_ = true;
    return std::make_shared<Wav>(path_);
  }

  uint64_t total() const { return total_; }

 private:
  int fd_;
  std::filesystem::path path_;
  std::vector<uint8_t> buffer_;
  uint64_t total_ = 0;
  bool kept_ = false;
};

struct OpusDecoderDeleter {
  void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};

int16_t to_s16(float x) {
  return int16_t(std::trunc(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
}

std::string decode_error(std::string_view why) {
  return fmt::format("can't decode this audio: {}", why);
}

}  // namespace

Wav::~Wav() {
  ::unlink(path_.c_str());
}

std::expected<std::filesystem::path, std::string> folder() {
  auto base = os::user_temp_dir();
  if (!base) return std::unexpected(base.error());
  const std::filesystem::path dir = *base / "quon-audio";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::strerror(errno));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected(fmt::format("{} is not a folder of this user", dir.string()));
  return dir;
}

std::optional<uint64_t> last_granule(std::span<const uint8_t> b, std::string_view head) {
  std::optional<uint32_t> serial;
  std::optional<uint64_t> granule;
  size_t at = 0;
  while (at + 27 <= b.size()) {
    if (std::memcmp(&b[at], "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const size_t segments = b[at + 26];
    if (at + 27 + segments > b.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
      body += b[at + 27 + i];
    const size_t payload = at + 27 + segments;
    uint64_t g = 0;
    uint32_t s = 0;
    for (int i = 7; i >= 0; --i)
      g = g << 8 | b[at + 6 + size_t(i)];
    for (int i = 3; i >= 0; --i)
      s = s << 8 | b[at + 14 + size_t(i)];
    if (!serial && (b[at + 5] & 0x02) && payload + head.size() <= b.size() &&
        std::memcmp(&b[payload], head.data(), head.size()) == 0)
      serial = s;
    if (serial && s == *serial && g != ~uint64_t{0} && payload + body <= b.size()) granule = g;
    at = payload + body;
  }
  return granule;
}

namespace {

// Decodes the opened input; `bytes` are all of its bytes, for the Ogg page walk.
std::expected<std::shared_ptr<Wav>, std::string> decode_input(libav::Input& input,
                                                              std::span<const uint8_t> bytes) {
  auto dir = folder();
  if (!dir) return std::unexpected(write_error(dir.error()));
  if (COUNTER.load() == 0) sweep(*dir);
  const std::filesystem::path path =
      *dir / fmt::format("{}-{}.wav", ::getpid(), COUNTER.fetch_add(1));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A file of an earlier process with the same id, in a folder only this user can write.
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return std::unexpected(write_error(std::strerror(errno)));
  Writer out(fd, path);
  try {
    const bool ogg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
    if (!input.context) throw Failure{decode_error(input.error)};
    AVFormatContext* f = input.context.get();
    int track = -1;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
      const AVCodecID id = f->streams[i]->codecpar->codec_id;
      if (id == AV_CODEC_ID_VORBIS || id == AV_CODEC_ID_OPUS) {
        track = int(i);
        break;
      }
    }
    if (track < 0) throw Failure{"no Vorbis or Opus audio track"};
    const AVCodecParameters* par = f->streams[track]->codecpar;
    const bool opus = par->codec_id == AV_CODEC_ID_OPUS;

    std::unique_ptr<OpusDecoder, OpusDecoderDeleter> opus_decoder;
    std::vector<float> pcm;
    uint32_t channels = 0;
    uint32_t rate = par->sample_rate > 0 ? uint32_t(par->sample_rate) : 48000;
    uint64_t pre_skip = 0, remaining_skip = 0;
    float gain = 1;
    libav::CodecContext vorbis;
    if (opus) {
      if (par->extradata_size < 19 || std::memcmp(par->extradata, "OpusHead", 8) != 0)
        throw Failure{"Opus track without an OpusHead header"};
      const uint8_t* h = par->extradata;
      channels = h[9];
      if (channels == 0 || channels > 2 || h[18] != 0)
        throw Failure{
            fmt::format("Opus with {} channels isn't supported (mono and stereo are)", channels)};
      pre_skip = remaining_skip = uint64_t(h[10] | h[11] << 8);
      gain = float(std::pow(10.0, double(int16_t(uint16_t(h[16] | h[17] << 8))) / 256.0 / 20.0));
      int err = 0;
      opus_decoder.reset(opus_decoder_create(48000, int(channels), &err));
      if (!opus_decoder) throw Failure{fmt::format("Opus: {}", opus_strerror(err))};
      pcm.resize(size_t(channels) * 5760);
      rate = 48000;
    } else {
      std::string why;
      vorbis = libav::open_decoder(par, why);
      if (!vorbis) throw Failure{decode_error(why)};
    }

    libav::Packet packet(av_packet_alloc());
    libav::Frame frame(av_frame_alloc());
    std::vector<int16_t> samples;
    const auto drain_vorbis = [&] {
      while (avcodec_receive_frame(vorbis.get(), frame.get()) == 0) {
        const int ch = frame->ch_layout.nb_channels;
        const int n = frame->nb_samples;
        samples.resize(size_t(ch) * size_t(n));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        for (int i = 0; i < n; ++i) {
          for (int c = 0; c < ch; ++c) {
            const float* plane =
                reinterpret_cast<const float*>(frame->extended_data[planar ? c : 0]);
            const float x = planar ? plane[i] : plane[size_t(i) * ch + c];
            samples[size_t(i) * ch + c] =
                int16_t(std::clamp(std::lround(double(x) * 32768.0), -32768L, 32767L));
          }
        }
        channels = uint32_t(ch);
        if (frame->sample_rate > 0) rate = uint32_t(frame->sample_rate);
        out.write_samples(samples);
        av_frame_unref(frame.get());
      }
    };
    while (true) {
      const int rc = av_read_frame(f, packet.get());
      if (rc == AVERROR_EOF) break;
      if (rc < 0) throw Failure{decode_error(libav::error_text(rc))};
      if (packet->stream_index != track) {
        av_packet_unref(packet.get());
        continue;
      }
      if (opus) {
        const int got =
            opus_decode_float(opus_decoder.get(), packet->data, packet->size, pcm.data(), 5760, 0);
        av_packet_unref(packet.get());
        if (got == OPUS_INVALID_PACKET) continue;
        if (got < 0) throw Failure{fmt::format("Opus: {}", opus_strerror(got))};
        const uint64_t drop = std::min<uint64_t>(uint64_t(got), remaining_skip);
        remaining_skip -= drop;
        const size_t from = size_t(drop) * channels, to = size_t(got) * channels;
        samples.resize(to - from);
        for (size_t i = from; i < to; ++i)
          samples[i - from] = to_s16(pcm[i] * gain);
        out.write_samples(samples);
      } else {
        const int sent = avcodec_send_packet(vorbis.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
          throw Failure{decode_error(libav::error_text(sent))};
        drain_vorbis();
      }
    }
    if (!opus) {
      avcodec_send_packet(vorbis.get(), nullptr);
      drain_vorbis();
    }

    uint64_t total = out.total();
    if (opus && ogg) {
      if (const auto n = last_granule(bytes, "OpusHead"); n && *n > pre_skip) {
        const uint64_t limit = (*n - pre_skip) * channels;
        if (total >= limit) total = limit;
      }
    }
    if (channels == 0 || total == 0) throw Failure{"no audio decoded"};
    if (total * 2 > kMaxDataBytes) throw Failure{kTooLong};
    if (channels >= 32768) throw Failure{"too many channels"};
    if (uint64_t(rate) * channels * 2 > 0xFFFFFFFFull) throw Failure{"sample rate too high"};
    return out.finish(total, channels, rate);
  } catch (const Failure& failure) {
    return std::unexpected(failure.message);
  }
}

struct Unmap {
  size_t size;
  void operator()(void* p) const { ::munmap(p, size); }
};

}  // namespace

std::expected<std::shared_ptr<Wav>, std::string> decode(std::vector<uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  auto input = libav::open_memory(shared, 65536);
  return decode_input(*input, *shared);
}

std::expected<std::shared_ptr<Wav>, std::string> decode_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(decode_error(std::strerror(errno)));
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0 && st.st_size > 0;
  void* map = sized ? ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  ::close(fd);
  if (!sized || map == MAP_FAILED) return std::unexpected(decode_error("the file can't be read"));
  const std::unique_ptr<void, Unmap> mapped(map, Unmap{size_t(st.st_size)});
  libav::Input input = libav::open_input(path.string(), {});
  return decode_input(input, {static_cast<const uint8_t*>(map), size_t(st.st_size)});
}

}  // namespace quon::media::video::foreign
