/* The speech model's log-mel features written plainly in C over FFTW, as a speed reference
 * for model_runner's own: the same steps on the same input (pre-emphasis 0.97, centre-padded
 * 512-point frames every 160 samples with a 400-point Hann window, power, 128 Slaney mel bands
 * with zero weights skipped, log with a 2^-24 guard, per-band normalisation), single-threaded,
 * the FFT planned once with FFTW_MEASURE and the output allocated per run.
 *
 *   features_fftw IN.f32 RUNS [OUT.f32]
 *
 * prints the median time of RUNS runs in seconds; OUT gets the frames x 128 features.
 * tools/audio_bench.py builds and runs it.
 */
#define _POSIX_C_SOURCE 199309L
#include <fftw3.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kFft = 512, kBins = kFft / 2 + 1, kHop = 160, kWindow = 400, kBands = 128 };

static double hz_to_mel(double f) {
  const double f_sp = 200.0 / 3.0, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
  const double log_step = log(6.4) / 27.0;
  return f < min_log_hz ? f / f_sp : min_log_mel + log(f / min_log_hz) / log_step;
}

static double mel_to_hz(double m) {
  const double f_sp = 200.0 / 3.0, min_log_hz = 1000.0, min_log_mel = min_log_hz / f_sp;
  const double log_step = log(6.4) / 27.0;
  return m < min_log_mel ? m * f_sp : min_log_hz * exp((m - min_log_mel) * log_step);
}

struct Plan {
  float window[kWindow];
  float weights[kBands][kBins];
  int first[kBands], end[kBands];
  float* frame;
  fftwf_complex* spectrum;
  fftwf_plan fft;
};

static void make_plan(struct Plan* p) {
  for (int j = 0; j < kWindow; ++j)
    p->window[j] = 0.5f - 0.5f * cosf(6.2831855f * (float)j / (float)(kWindow - 1));
  double hz[kBands + 2];
  const double mel_max = hz_to_mel(8000.0);
  for (int i = 0; i < kBands + 2; ++i)
    hz[i] = mel_to_hz(mel_max * i / (kBands + 1));
  for (int b = 0; b < kBands; ++b) {
    const float norm = (float)(2.0 / (hz[b + 2] - hz[b]));
    p->first[b] = -1;
    for (int k = 0; k < kBins; ++k) {
      const double f = 16000.0 * k / kFft;
      const double lower = (f - hz[b]) / (hz[b + 1] - hz[b]);
      const double upper = (hz[b + 2] - f) / (hz[b + 2] - hz[b + 1]);
      double w = lower < upper ? lower : upper;
      if (w < 0.0) w = 0.0;
      p->weights[b][k] = (float)w * norm;
      if (p->weights[b][k] != 0.0f) {
        if (p->first[b] < 0) p->first[b] = k;
        p->end[b] = k + 1;
      }
    }
    if (p->first[b] < 0) p->first[b] = p->end[b] = 0;
  }
  p->frame = fftwf_alloc_real(kFft);
  p->spectrum = fftwf_alloc_complex(kBins);
  p->fft = fftwf_plan_dft_r2c_1d(kFft, p->frame, p->spectrum, FFTW_MEASURE);
}

/* The pre-emphasised, centre-padded input at padded position i. */
static float sample(const float* x, long n, long i) {
  const long at = i - kFft / 2;
  if (at < 0 || at >= n) return 0.0f;
  return at == 0 ? x[0] : x[at] - 0.97f * x[at - 1];
}

static float* features(struct Plan* p, const float* x, long n, long* frames_out) {
  const long frames = n / kHop + 1; /* (n + 2 x kFft / 2 - kFft) / kHop + 1 */
  float* out = malloc(sizeof(float) * (size_t)frames * kBands);
  float power[kBins];
  for (long t = 0; t < frames; ++t) {
    const long start = t * kHop;
    for (int j = 0; j < kWindow; ++j)
      p->frame[j] = sample(x, n, start + j) * p->window[j];
    memset(p->frame + kWindow, 0, sizeof(float) * (kFft - kWindow));
    fftwf_execute(p->fft);
    for (int k = 0; k < kBins; ++k)
      power[k] = p->spectrum[k][0] * p->spectrum[k][0] + p->spectrum[k][1] * p->spectrum[k][1];
    float* row = out + t * kBands;
    for (int b = 0; b < kBands; ++b) {
      float acc = 0.0f;
      for (int k = p->first[b]; k < p->end[b]; ++k) {
        if (p->weights[b][k] != 0.0f) acc += p->weights[b][k] * power[k];
      }
      row[b] = logf(acc + 5.9604645e-8f);
    }
  }
  if (frames > 1) {
    float mean[kBands] = {0}, sq[kBands] = {0};
    for (long t = 0; t < frames; ++t)
      for (int b = 0; b < kBands; ++b)
        mean[b] += out[t * kBands + b];
    for (int b = 0; b < kBands; ++b)
      mean[b] /= (float)frames;
    for (long t = 0; t < frames; ++t)
      for (int b = 0; b < kBands; ++b) {
        const float d = out[t * kBands + b] - mean[b];
        sq[b] += d * d;
      }
    for (int b = 0; b < kBands; ++b)
      sq[b] = sqrtf(sq[b] / (float)(frames - 1)) + 1e-5f;
    for (long t = 0; t < frames; ++t)
      for (int b = 0; b < kBands; ++b)
        out[t * kBands + b] = (out[t * kBands + b] - mean[b]) / sq[b];
  }
  *frames_out = frames;
  return out;
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: features_fftw IN.f32 RUNS [OUT.f32]\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  const long n = ftell(f) / (long)sizeof(float);
  fseek(f, 0, SEEK_SET);
  float* x = malloc(sizeof(float) * (size_t)(n > 0 ? n : 1));
  if (fread(x, sizeof(float), (size_t)n, f) != (size_t)n) {
    fprintf(stderr, "%s: short read\n", argv[1]);
    return 1;
  }
  fclose(f);
  const int runs = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
  static struct Plan plan;
  make_plan(&plan);
  double* times = malloc(sizeof(double) * (size_t)runs);
  long frames = 0;
  float* out = NULL;
  for (int r = 0; r < runs; ++r) {
    free(out);
    const double t0 = now();
    out = features(&plan, x, n, &frames);
    times[r] = now() - t0;
  }
  qsort(times, (size_t)runs, sizeof(double), by_value);
  printf("%.9f\n", times[runs / 2]);
  if (argc > 3) {
    FILE* o = fopen(argv[3], "wb");
    if (!o || fwrite(out, sizeof(float), (size_t)frames * kBands, o) != (size_t)frames * kBands) {
      perror(argv[3]);
      return 1;
    }
    fclose(o);
  }
  return 0;
}
