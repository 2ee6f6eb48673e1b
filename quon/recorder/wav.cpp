// Writing a simulated recording as a WAV file through an 8 KiB buffer.
#include "quon/recorder/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace quon::recorder {

namespace wav_detail {

void put16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace wav_detail

std::string wav_header(uint32_t rate, uint64_t samples) {
  using namespace wav_detail;
  const uint32_t data = uint32_t(2 * samples);
  std::string h = "RIFF";
  put32(h, 36 + data);
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, 1);  // mono
  put32(h, rate);
  put32(h, 2 * rate);
  put16(h, 2);
  put16(h, 16);
  h += "data";
  put32(h, data);
  return h;
}

std::expected<void, std::string> write_wav(const std::filesystem::path& path, const Signal& signal,
                                           uint32_t rate, uint64_t samples) {
  if (samples > 4294967259ull / 2)
    return std::unexpected("the recording is too long for a WAV file");
  const auto failed = [&](int error) {
    return std::unexpected(
        fmt::format("couldn't write {}: {}", path.string(), base::errno_text(error)));
  };
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return failed(errno);
  std::string buffer = wav_header(rate, samples);
  buffer.reserve(8192);
  for (uint64_t i = 0; i < samples; ++i) {
    double v = sample(signal, i, rate);
    if (!std::isfinite(v)) v = 0;
    const auto q = int16_t(std::round(std::clamp(v, -1.0, 1.0) * 32767));
    wav_detail::put16(buffer, uint16_t(q));
    if (buffer.size() >= 8192) {
      if (!base::write_all(fd.get(), buffer)) return failed(errno);
      buffer.clear();
    }
  }
  if (!buffer.empty() && !base::write_all(fd.get(), buffer)) return failed(errno);
  if (!fd.close()) return failed(errno);
  return {};
}

}  // namespace quon::recorder
