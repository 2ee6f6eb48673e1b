// Foreign audio decoding of real encoder output against opusdec and oggdec, the Ogg Opus
// header rules, refusals, truncation, and the private folder's files.
#include "quon/media/foreign.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "quon/media/tests/media_clips.h"

namespace quon::media::video::foreign {
namespace {

using testing::clip;
using testing::read_bytes;
using testing::run;

std::vector<int16_t> wav_samples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> out((wav.size() - 44) / 2);
  std::memcpy(out.data(), wav.data() + 44, out.size() * 2);
  return out;
}

// opusdec --float: 32-bit float samples after a WAV header of its own.
std::vector<float> opusdec_float(const std::filesystem::path& file) {
  const std::string wav = file.string() + ".opusdec.wav";
  const std::string raw = run("opusdec --quiet --rate 48000 --float '" + file.string() + "' '" +
                              wav + "' && sox '" + wav + "' -t f32 -");
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

uint32_t crc_ogg(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t(p[i]) << 24;
    for (int k = 0; k < 8; ++k)
      crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Sets OpusHead's output gain (Q7.8 dB) in the first page and mends the page's checksum.
std::vector<uint8_t> with_gain(std::vector<uint8_t> ogg, int16_t gain) {
  const size_t segments = ogg[26];
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i)
    body += ogg[27 + i];
  const size_t head = 27 + segments;
  ogg[head + 16] = uint8_t(uint16_t(gain) & 0xFF);
  ogg[head + 17] = uint8_t(uint16_t(gain) >> 8);
  std::memset(&ogg[22], 0, 4);
  const uint32_t crc = crc_ogg(ogg.data(), head + body);
  for (int i = 0; i < 4; ++i)
    ogg[22 + size_t(i)] = uint8_t(crc >> (8 * i));
  return ogg;
}

TEST(ForeignOpus, FramesAndSamplesMatchOpusdec) {
  for (const char* name : {"speech.opus", "stereo.opus"}) {
    SCOPED_TRACE(name);
    const auto bytes = read_bytes(clip(name));
    auto wav = decode(bytes);
    ASSERT_TRUE(wav) << wav.error();
    const auto samples = wav_samples(read_bytes((*wav)->path()));
    const auto reference = opusdec_float(clip(name));
    // Same libopus decoder, same trimming: the same count; one step for opusdec's float path.
    ASSERT_EQ(samples.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < samples.size(); ++i)
      worst = std::max(
          worst,
          std::abs(samples[i] - int(std::trunc(std::clamp(reference[i], -1.0f, 1.0f) * 32767))));
    EXPECT_LE(worst, 1);
    // The header's frame count: n − pre-skip frames per channel, n the last granule.
    const uint64_t channels = std::string(name) == "stereo.opus" ? 2 : 1;
    const size_t head = 27 + size_t(bytes[26]);
    const uint64_t pre_skip = bytes[head + 10] | bytes[head + 11] << 8;
    EXPECT_EQ(samples.size(), (*last_granule(bytes, "OpusHead") - pre_skip) * channels);
    EXPECT_EQ(run("soxi -c '" + (*wav)->path().string() + "'"), std::to_string(channels) + "\n");
    EXPECT_EQ(run("soxi -r '" + (*wav)->path().string() + "'"), "48000\n");
  }
}

TEST(ForeignOpus, OutputGainScalesBeforeClipping) {
  const auto plain = decode(read_bytes(clip("speech.opus")));
  const auto louder = decode(with_gain(read_bytes(clip("speech.opus")), 1536));  // +6 dB
  ASSERT_TRUE(plain && louder);
  const auto a = wav_samples(read_bytes((*plain)->path()));
  const auto b = wav_samples(read_bytes((*louder)->path()));
  ASSERT_EQ(a.size(), b.size());
  const double g = std::pow(10.0, 6.0 / 20);  // 1.995
  for (size_t i = 0; i < a.size(); ++i) {
    const double expected = std::clamp(a[i] * g, -32767.0, 32767.0);
    ASSERT_NEAR(b[i], expected, 2 * g + 1) << i;  // each side truncated to a step
  }
}

TEST(ForeignDecode, OtherContainersAndCodecs) {
  struct Case {
    const char* file;
    const char* error;  // none: decodes
  };
  const Case cases[] = {
      {"speech.webm", nullptr},
      {"speech.ogg", nullptr},
      {"speech.mka", "no Vorbis or Opus audio track"},
      {"family1.opus", "Opus with 2 channels isn't supported (mono and stereo are)"},
      {"speech.wav", "no Vorbis or Opus audio track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto wav = decode(read_bytes(clip(c.file)));
    if (c.error) {
      ASSERT_FALSE(wav);
      EXPECT_EQ(wav.error(), c.error);
      continue;
    }
    ASSERT_TRUE(wav) << wav.error();
    EXPECT_NE(run("soxi '" + (*wav)->path().string() + "'"), "");
  }
}

TEST(ForeignDecode, VorbisMatchesOggdecWithinAStep) {
  auto wav = decode(read_bytes(clip("speech.ogg")));
  ASSERT_TRUE(wav);
  const auto ours = wav_samples(read_bytes((*wav)->path()));
  const std::string raw = run("oggdec --quiet -R -o - '" + clip("speech.ogg").string() + "'");
  std::vector<int16_t> reference(raw.size() / 2);
  std::memcpy(reference.data(), raw.data(), reference.size() * 2);
  ASSERT_EQ(ours.size(), reference.size());
  for (size_t i = 0; i < ours.size(); ++i)
    ASSERT_LE(std::abs(ours[i] - reference[i]), 1) << i;
  EXPECT_EQ(run("soxi -r '" + (*wav)->path().string() + "'"), "22050\n");
}

TEST(ForeignDecode, ATruncatedOggDecodesWhatItCan) {
  auto bytes = read_bytes(clip("speech.opus"));
  bytes.resize(bytes.size() * 2 / 3);
  auto wav = decode(bytes);
  ASSERT_TRUE(wav) << wav.error();
  EXPECT_GT(wav_samples(read_bytes((*wav)->path())).size(), 10000u);
}

TEST(ForeignFiles, PrivateFilesGoWithTheirOwnerAndFailuresLeaveNone) {
  auto dir = folder();
  ASSERT_TRUE(dir);
  struct stat st {};
  ASSERT_EQ(::lstat(dir->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Other test processes share the folder: count only this process's files.
  const auto own = [&] {
    const std::string prefix = std::to_string(::getpid()) + "-";
    return std::ranges::count_if(std::filesystem::directory_iterator(*dir), [&](const auto& e) {
      return e.path().filename().string().starts_with(prefix);
    });
  };
  const auto before = own();
  auto wav = decode(read_bytes(clip("speech.opus")));
  ASSERT_TRUE(wav);
  ASSERT_EQ(::lstat((*wav)->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto path = (*wav)->path();
  wav->reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(decode(read_bytes(clip("speech.mka"))));
  EXPECT_EQ(own(), before);
}

}  // namespace
}  // namespace quon::media::video::foreign
