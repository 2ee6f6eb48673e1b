// The resampler against the numpy oracle's goldens and by its properties: lengths, constant
// input, clean sines at their own frequency, clamping.
#include "core/audio/resample.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "base/testing/raw_samples.h"
#include "core/audio/resample_isa.h"

namespace vorlane::resample {
namespace {

std::vector<int16_t> read_i16(const std::string& name) {
  return base::testing::read_raw_samples<int16_t>(std::string(VORLANE_SOURCE_DIR) +
                                                  "/core/tests/goldens/" + name);
}

std::vector<int16_t> sine(double freq, uint32_t rate, size_t n, double amplitude) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) {
    x[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate)));
  }
  return x;
}

struct Rates {
  uint32_t from, to;
};

void PrintTo(const Rates& r, std::ostream* os) {
  *os << r.from << "->" << r.to;
}

class ResampleGolden : public ::testing::TestWithParam<Rates> {};

// The oracle builds the kernels in f64 and accumulates in f32 in tap order, so every sample
// matches; an f64 accumulator would be off by one at a few rounding edges.
TEST_P(ResampleGolden, MatchesOracleBitForBit) {
  const auto [from, to] = GetParam();
  const std::string base = "resample_" + std::to_string(from) + "_" + std::to_string(to);
  const auto input = read_i16(base + ".in.i16");
  const auto golden = read_i16(base + ".out.i16");
  ASSERT_FALSE(input.empty());
  for (const Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
    if (!isa_supported(isa)) continue;
    const auto out = resample_with(isa, input, from, to);
    ASSERT_EQ(out.size(), golden.size());
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], golden[i]) << "sample " << i << ", path " << int(isa);
  }
  EXPECT_EQ(resample(input, from, to), golden);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleGolden,
                         ::testing::Values(Rates{48000, 16000}, Rates{44100, 16000},
                                           Rates{96000, 16000}, Rates{8000, 16000},
                                           Rates{44056, 16000}, Rates{22050, 16000}),
                         [](const auto& info) {
                           return std::to_string(info.param.from) + "to" +
                                  std::to_string(info.param.to);
                         });

// Lengths around the vector blocks, the per-phase strides and the chunks, loud noise that
// reaches the clamp, every step from 1 to 8 (each has its own way of splitting the input into
// streams), one or several phases, phase counts that are and are not multiples of 8, steps on
// both sides of the change of stream layout (16 and 17): the vector paths must give exactly the
// one-output-at-a-time samples.
TEST(Resample, VectorPathsMatchTheScalarPathOnEveryLength) {
  if (!isa_supported(Isa::Avx2)) GTEST_LOG_(INFO) << "no AVX2 here: only SSE2 is compared";
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 12000.0);
  for (auto [from, to] :
       {Rates{48000, 16000}, Rates{44100, 16000}, Rates{8000, 16000}, Rates{32000, 16000},
        Rates{24000, 16000}, Rates{64000, 16000}, Rates{40000, 16000}, Rates{96000, 16000},
        Rates{56000, 16000}, Rates{8000, 3000}, Rates{11025, 16000}, Rates{16000, 44100},
        Rates{16000, 17000}, Rates{17000, 16000}}) {
    for (size_t n : {1u, 5u, 164u, 331u, 4099u, 70001u}) {
      std::vector<int16_t> x(n);
      for (auto& v : x)
        v = static_cast<int16_t>(std::clamp(std::lround(noise(rng)), -32768l, 32767l));
      const auto scalar = resample_with(Isa::Scalar, x, from, to);
      for (const Isa isa : {Isa::Sse2, Isa::Avx2}) {
        if (!isa_supported(isa)) continue;
        const auto out = resample_with(isa, x, from, to);
        ASSERT_EQ(out.size(), scalar.size());
        for (size_t i = 0; i < out.size(); ++i) {
          ASSERT_EQ(out[i], scalar[i]) << from << "->" << to << ", " << n << " samples, sample "
                                       << i << ", path " << int(isa);
        }
      }
    }
  }
}

TEST(Resample, EqualOrZeroRatesCopyTheInput) {
  const std::vector<int16_t> x{1, -2, 3, 32767, -32768};
  EXPECT_EQ(resample(x, 16000, 16000), x);
  EXPECT_EQ(resample(x, 0, 16000), x);
  EXPECT_EQ(resample(x, 16000, 0), x);
  EXPECT_TRUE(resample({}, 48000, 16000).empty());
}

TEST(Resample, LengthIsInputTimesRatioRoundedDown) {
  struct Case {
    size_t n;
    uint32_t from, to;
    size_t expected;
  };
  for (auto c : {Case{2, 48000, 16000, 0}, Case{3, 48000, 16000, 1},
                 Case{48000, 48000, 16000, 16000}, Case{44100, 44100, 16000, 16000},
                 Case{1000, 8000, 16000, 2000}, Case{999, 44100, 16000, 362}}) {
    EXPECT_EQ(resample(std::vector<int16_t>(c.n, 7), c.from, c.to).size(), c.expected)
        << c.n << " samples " << c.from << "->" << c.to;
  }
}

TEST(Resample, ConstantStaysConstantAwayFromTheEnds) {
  const auto out = resample(std::vector<int16_t>(4800, 1000), 48000, 16000);
  ASSERT_EQ(out.size(), 1600u);
  EXPECT_NEAR(out.front(), 650, 60);  // half of the first kernel lies before the input
  const size_t edge = 82 / 3 + 2;     // outputs within `half` input samples of an end
  for (size_t i = edge; i < out.size() - edge; ++i)
    ASSERT_EQ(out[i], 1000) << "sample " << i;
}

// The power of the residual after a least-squares fit of a sine at `freq`, in dB below the signal.
double clean_db(const std::vector<int16_t>& y, double freq, uint32_t rate, size_t skip) {
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (size_t i = skip; i < y.size() - skip; ++i) {
    const double w = 2 * std::numbers::pi * freq * i / rate;
    const double s = std::sin(w), c = std::cos(w);
    ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  for (size_t i = skip; i < y.size() - skip; ++i) {
    const double w = 2 * std::numbers::pi * freq * i / rate;
    const double fit = a * std::sin(w) + b * std::cos(w);
    signal += fit * fit;
    noise += (y[i] - fit) * (y[i] - fit);
  }
  return 10 * std::log10(signal / noise);
}

TEST(Resample, SineKeepsItsFrequencyAndStaysClean) {
  for (auto [from, to] : {Rates{48000, 16000}, Rates{44100, 16000}, Rates{8000, 16000}}) {
    for (double freq : {440.0, 1000.0, 3000.0}) {
      const auto x = sine(freq, from, from, 20000);
      const auto y = resample(x, from, to);
      const double db = clean_db(y, freq, to, 100);
      EXPECT_GT(db, 70.0) << freq << " Hz, " << from << "->" << to;
      RecordProperty(fmt::format("clean_db_{}_{}_{}", from, to, freq), fmt::format("{:.1f}", db));
    }
  }
}

TEST(Resample, RemovesContentAboveTheNewNyquist) {
  const auto x = sine(10000, 48000, 48000, 20000);  // above 8 kHz: must vanish
  const auto y = resample(x, 48000, 16000);
  double peak = 0;
  for (size_t i = 100; i < y.size() - 100; ++i)
    peak = std::max(peak, std::abs(double(y[i])));
  EXPECT_LT(peak, 20000 * 0.001);  // at least 60 dB down
}

TEST(Resample, FullScaleSquareWaveClampsInsteadOfWrapping) {
  std::vector<int16_t> x(4800);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = (i / 48) % 2 ? -32768 : 32767;
  const auto y = resample(x, 48000, 16000);
  EXPECT_NE(std::find(y.begin(), y.end(), 32767), y.end());
  EXPECT_NE(std::find(y.begin(), y.end(), -32768), y.end());
  // A wrapped overshoot would flip sign on the plateau just after each edge.
  for (size_t i = 30; i < y.size() - 30; ++i) {
    const size_t in = 3 * i;
    const size_t phase = in % 48;
    if (phase < 3 || phase > 45) continue;
    ASSERT_EQ(y[i] > 0, x[in] > 0) << "sample " << i << " = " << y[i];
  }
}

}  // namespace
}  // namespace vorlane::resample
