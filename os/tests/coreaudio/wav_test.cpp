// The WAV reader and writer, including files written by sox (an outside writer) when it is here.
#include "os/coreaudio/wav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file.h"

namespace os::coreaudio::wav {
namespace {

TEST(Wav, IntegerFileRoundTrips) {
  for (uint16_t bits : {8, 16, 24, 32}) {
    auto w = WavWriter::create({2, 22050, bits, SampleKind::Int});
    ASSERT_TRUE(w) << bits;
    const int32_t top = static_cast<int32_t>((int64_t{1} << (bits - 1)) - 1);
    const std::vector<int32_t> samples{0, 1, -1, top, -top - 1, top / 3};
    for (int32_t s : samples)
      ASSERT_TRUE(w->write_sample(s));
    auto bytes = w->finalize();
    ASSERT_TRUE(bytes);
    auto file = read_wav(*bytes);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->spec.channels, 2);
    EXPECT_EQ(file->spec.sample_rate, 22050u);
    EXPECT_EQ(file->spec.bits_per_sample, bits);
    EXPECT_EQ(file->int_samples, samples) << bits;
  }
}

TEST(Wav, FloatFileRoundTripsAndIntegersNormalise) {
  auto w = WavWriter::create({1, 48000, 32, SampleKind::Float});
  ASSERT_TRUE(w);
  for (float s : {0.5f, -1.0f, 0.25f})
    ASSERT_TRUE(w->write_sample(s));
  auto file = read_wav(*w->finalize());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->spec.kind, SampleKind::Float);
  EXPECT_EQ(file->float_samples, (std::vector<float>{0.5f, -1.0f, 0.25f}));

  auto i = WavWriter::create({1, 16000, 16, SampleKind::Int});
  for (int32_t s : {-32768, 16384})
    ASSERT_TRUE(i->write_sample(s));
  EXPECT_EQ(read_wav(*i->finalize())->to_float(), (std::vector<float>{-1.0f, 0.5f}));
}

TEST(Wav, WriterRefusesWhatDoesNotFit) {
  EXPECT_FALSE(WavWriter::create({0, 16000, 16, SampleKind::Int}));
  EXPECT_FALSE(WavWriter::create({1, 0, 16, SampleKind::Int}));
  EXPECT_FALSE(WavWriter::create({1, 16000, 12, SampleKind::Int}));
  auto w = WavWriter::create({1, 16000, 16, SampleKind::Int});
  EXPECT_FALSE(w->write_sample(int32_t{40000}));
  EXPECT_FALSE(w->write_sample(0.5f));
  ASSERT_TRUE(w->finalize());
  EXPECT_FALSE(w->write_sample(int32_t{1}));
}

TEST(Wav, ReaderRefusesBrokenFilesWithAReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  auto good = *WavWriter::create({1, 16000, 16, SampleKind::Int})->finalize();
  auto no_wave = good;
  no_wave[8] = 'X';
  auto bad_format = good;
  bad_format[20] = 2;  // ADPCM
  auto zero_channels = good;
  zero_channels[22] = 0;
  std::vector<uint8_t> no_data(good.begin(), good.begin() + 36);
  const Case cases[] = {{"empty", {}},
                        {"not RIFF", {'J', 'U', 'N', 'K', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
                        {"not WAVE", no_wave},
                        {"ADPCM", bad_format},
                        {"zero channels", zero_channels},
                        {"no data chunk", no_data}};
  for (const auto& c : cases) {
    auto file = read_wav(c.bytes);
    ASSERT_FALSE(file) << c.what;
    EXPECT_FALSE(file.error().message().empty()) << c.what;
  }
}

TEST(Wav, ReaderSkipsUnknownChunksAndToleratesAStreamedLength) {
  auto bytes = *WavWriter::create({1, 8000, 16, SampleKind::Int})->finalize();
  // Insert a LIST chunk of odd length (padded) before "data", and declare a huge data length.
  std::vector<uint8_t> list{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  bytes.insert(bytes.begin() + 36, list.begin(), list.end());
  for (int i = 0; i < 4; ++i)
    bytes[36 + list.size() + 4 + i] = 0xFF;
  bytes.insert(bytes.end(), {0x34, 0x12, 0xFF});  // one sample and a stray byte
  auto file = read_wav(bytes);
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->int_samples, (std::vector<int32_t>{0x1234}));
  EXPECT_TRUE(file->data_truncated);
  EXPECT_FALSE(
      read_wav(*WavWriter::create({1, 8000, 16, SampleKind::Int})->finalize())->data_truncated);
}

TEST(Wav, ReadsWhatSoxWrites) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  auto dir = base::make_unique_dir(std::filesystem::temp_directory_path(), "wav-test-");
  ASSERT_TRUE(dir);
  struct Case {
    const char* args;
    SampleKind kind;
    uint16_t bits, channels;
  };
  for (auto c : {Case{"-b 16 -e signed-integer -c 1", SampleKind::Int, 16, 1},
                 Case{"-b 32 -e floating-point -c 2", SampleKind::Float, 32, 2},
                 Case{"-b 24 -e signed-integer -c 3", SampleKind::Int, 24, 3}}) {
    const auto path = *dir / "tone.wav";
    const std::string cmd = std::string("sox -n -r 44100 ") + c.args + " " + path.string() +
                            " synth 0.1 sine 1000 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto file = read_wav_file(path.string());
    ASSERT_TRUE(file) << c.args << ": " << file.error().message();
    EXPECT_EQ(file->spec.kind, c.kind);
    EXPECT_EQ(file->spec.bits_per_sample, c.bits);
    EXPECT_EQ(file->spec.channels, c.channels);
    EXPECT_EQ(file->spec.sample_rate, 44100u);
    const auto x = file->to_float();
    ASSERT_EQ(x.size(), 4410u * c.channels);
    float peak = 0;
    for (float v : x)
      peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.5f, 0.01f) << c.args;
  }
  std::filesystem::remove_all(*dir);
}

}  // namespace
}  // namespace os::coreaudio::wav
