#include "core/stt/wav_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace vorlane::stt {
namespace {
namespace fs = std::filesystem;

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

std::string wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                const std::string& data, uint32_t data_len_claim = UINT32_MAX) {
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string fmt = le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) +
                    le(align, 2) + le(bits, 2);
  uint32_t len = data_len_claim == UINT32_MAX ? static_cast<uint32_t>(data.size()) : data_len_claim;
  std::string body = "WAVE" + std::string("LIST") + le(4, 4) + "INFO" + "fmt " + le(16, 4) + fmt +
                     "data" + le(len, 4) + data;
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

std::expected<WavSamples, model_runner::Error> read(const std::string& bytes) {
  base::testing::TempDir dir;
  fs::path p = dir / "in.wav";
  std::ofstream(p, std::ios::binary) << bytes;
  return read_wav_file(p);
}

TEST(WavReader, ReadsIntegerAndFloatSamplesInterleaved) {
  auto ints = read(wav(1, 2, 16000, 16, le(0x8000, 2) + le(0x4000, 2)));
  ASSERT_TRUE(ints) << ints.error().message();
  EXPECT_EQ(ints->channels, 2);
  EXPECT_EQ(ints->sample_rate, 16000u);
  EXPECT_EQ(ints->samples, (std::vector<float>{-1.0f, 0.5f}));
  float f[2] = {0.25f, -2.0f};
  auto floats = read(wav(3, 1, 8000, 32, std::string(reinterpret_cast<char*>(f), 8)));
  ASSERT_TRUE(floats);
  EXPECT_EQ(floats->samples, (std::vector<float>{0.25f, -2.0f}));
}

TEST(WavReader, FailuresAreAudioErrors) {
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"hello", "Audio processing error: no RIFF tag found"},
      {"RIFF" + le(4, 4) + "AVI ", "Audio processing error: no WAVE tag found"},
      {wav(1, 1, 16000, 24, std::string(6, '\0')),
       "Audio processing error: Failed to read int samples: sample bits exceed size of sample"},
      {wav(3, 1, 16000, 64, std::string(8, '\0')),
       "Audio processing error: Failed to read float samples: unsupported sample size"},
      {wav(1, 1, 16000, 16, std::string(4, '\0'), 400),
       "Audio processing error: Failed to read int samples: failed to fill whole buffer"},
      {wav(1, 0, 16000, 16, ""), "Audio processing error: zero channels"},
  };
  for (const Case& c : cases) {
    auto r = read(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_EQ(read_wav_file("/nonexistent.wav").error().message(),
            "Audio processing error: No such file or directory");
}

}  // namespace
}  // namespace vorlane::stt
