#!/usr/bin/python3
"""Independent numpy computations of the resampler and the log-mel features, used to make the
committed goldens and, at test time, to check the end-to-end pipeline.

  audio_oracle.py features IN.f32 OUT.f32   raw little-endian f32 16 kHz mono in, T x 128 out
  audio_oracle.py resample IN.i16 FROM TO OUT.i16
  audio_oracle.py enhance IN.i16 RATE OUT.i16
"""
import math
import sys

import numpy as np


def resample(x, from_rate, to_rate):
    """Polyphase Blackman-windowed sinc: kernels in f64 (taps summed in order) rounded to f32,
    each output accumulated in f32 tap by tap, as the C++ code does, so results match bit for bit.
    """
    x = np.asarray(x, dtype=np.int16)
    n = len(x)
    if n == 0:
        return np.zeros(0, np.int16)
    if from_rate == 0 or to_rate == 0 or from_rate == to_rate:
        return x.copy()
    g = math.gcd(from_rate, to_rate)
    phases, step = to_rate // g, from_rate // g
    cutoff = min(from_rate, to_rate) * 0.44 / from_rate
    half = math.ceil(24 / (2 * cutoff))
    out_len = n * to_rate // from_rate
    if out_len == 0:
        return np.zeros(0, np.int16)
    pos = np.arange(out_len, dtype=np.int64) * step
    t = pos // phases
    p = pos - t * phases
    k = np.arange(2 * half)
    dist = (p / phases)[:, None] + (half - 1 - k)[None, :]
    u = 2 * cutoff * dist
    with np.errstate(invalid="ignore", divide="ignore"):
        sinc = np.where(np.abs(u) < 1e-12, 1.0, np.sin(np.pi * u) / (np.pi * u))
    v = np.pi * dist / half
    window = np.where(np.abs(dist / half) > 1, 0.0, 0.42 + 0.5 * np.cos(v) + 0.08 * np.cos(2 * v))
    taps = sinc * window
    total = np.cumsum(taps, axis=1)[:, -1:]  # in tap order, not numpy's pairwise sum
    taps = np.where(total != 0, taps / np.where(total != 0, total, 1.0), taps).astype(np.float32)
    xf = x.astype(np.float32)
    acc = np.zeros(out_len, np.float32)
    for tap in range(2 * half):
        j = t - half + 1 + tap
        inside = (j >= 0) & (j < n)
        product = taps[:, tap] * xf[np.clip(j, 0, n - 1)]
        acc = np.where(inside, acc + product, acc)
    a = acc.astype(np.float64)
    rounded = np.sign(a) * np.floor(np.abs(a) + 0.5)
    return np.clip(rounded, -32768, 32767).astype(np.int16)


def enhance(samples, rate):
    """The clean-up chain in f32 with sums in sample order: DC removal, the one-pole 80 Hz
    high-pass y[i] = a (y[i-1] + d[i] - d[i-1]), and a gain towards a 0.707 peak (at most 2.5,
    applied only above 1.05)."""
    f32 = np.float32
    s = np.asarray(samples, dtype=np.int16)
    n = len(s)
    if n == 0:
        return np.zeros(0, np.int16)
    x = s.astype(f32) / f32(32767)
    mean = np.cumsum(x, dtype=f32)[-1] / f32(n)
    d = x - mean
    a = f32(math.exp(float(f32(-502.65485) / f32(rate))))  # expf, correctly rounded
    y = np.zeros(n, f32)
    prev_y = prev_d = f32(0)
    for i in range(n):
        y[i] = a * ((prev_y + d[i]) - prev_d)
        prev_y, prev_d = y[i], d[i]
    peak = np.max(np.abs(y))
    out = y
    if peak >= f32(0.02):
        g = min(max(f32(0.707) / peak, f32(1)), f32(2.5))
        if g > f32(1.05):
            out = g * y
    return np.trunc(np.clip(out, f32(-1), f32(1)) * f32(32767)).astype(np.int16)


F_SP = 200.0 / 3
MIN_LOG_HZ = 1000.0
MIN_LOG_MEL = MIN_LOG_HZ / F_SP
LOGSTEP = np.log(6.4) / 27.0


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    return np.where(f < MIN_LOG_HZ, f / F_SP,
                    MIN_LOG_MEL + np.log(np.maximum(f, 1e-10) / MIN_LOG_HZ) / LOGSTEP)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    return np.where(m < MIN_LOG_MEL, m * F_SP, MIN_LOG_HZ * np.exp((m - MIN_LOG_MEL) * LOGSTEP))


def mel_filterbank(fft_size=512, bands=128, sample_rate=16000):
    hz = mel_to_hz(np.linspace(0.0, float(hz_to_mel(sample_rate / 2)), bands + 2))
    freqs = sample_rate * np.arange(fft_size // 2 + 1) / fft_size
    fdiff = np.diff(hz)
    ramps = hz[:, None] - freqs[None, :]
    lower = -ramps[:-2] / fdiff[:-1, None]
    upper = ramps[2:] / fdiff[1:, None]
    weights = np.maximum(0.0, np.minimum(lower, upper)).astype(np.float32)
    norm = (2.0 / (hz[2:] - hz[:-2])).astype(np.float32)
    return weights * norm[:, None]


def power_spectrogram(y, fft_size=512, hop=160, window_length=400):
    pad = fft_size // 2
    padded = np.concatenate([np.zeros(pad, np.float32), y, np.zeros(pad, np.float32)])
    j = np.arange(window_length, dtype=np.float32)
    window = (np.float32(0.5) - np.float32(0.5) *
              np.cos(np.float32(6.2831855) * j / np.float32(window_length - 1))).astype(np.float32)
    frames = (len(padded) - fft_size) // hop + 1
    starts = np.arange(frames) * hop
    # The window sits in the middle of each FFT buffer (torch.stft's padding of a short window).
    offset = (fft_size - window_length) // 2
    buf = np.zeros((frames, fft_size), np.float32)
    span = starts[:, None] + offset + np.arange(window_length)[None, :]
    buf[:, offset:offset + window_length] = padded[span] * window
    spec = np.fft.rfft(buf.astype(np.float64), axis=1)
    return (spec.real ** 2 + spec.imag ** 2).astype(np.float32).T  # bins x frames


def features(x, preemphasis=0.97, hop=160):
    """T = n / hop + 1 frames; the first n / hop are normalised per band over themselves, the last
    (centred past the end) is padding and 0, as is everything when fewer than 2 frames are valid."""
    x = np.asarray(x, dtype=np.float32)
    y = x.copy()
    if len(x) > 1:
        y[1:] = x[1:] - np.float32(preemphasis) * x[:-1]
    power = power_spectrogram(y)
    mel = (mel_filterbank() @ power).astype(np.float32)
    logmel = np.log(mel + np.float32(2.0 ** -24)).T
    valid = min(len(x) // hop, logmel.shape[0])
    out = np.zeros_like(logmel)
    if valid > 1:
        part = logmel[:valid]
        mean = part.mean(axis=0, dtype=np.float64)
        std = part.std(axis=0, ddof=1, dtype=np.float64)
        out[:valid] = (part - mean) / (std + 1e-5)
    return out.astype(np.float32)


def main(argv):
    if len(argv) == 4 and argv[1] == "features":
        x = np.fromfile(argv[2], dtype="<f4")
        features(x).astype("<f4").tofile(argv[3])
    elif len(argv) == 5 and argv[1] == "enhance":
        x = np.fromfile(argv[2], dtype="<i2")
        enhance(x, int(argv[3])).astype("<i2").tofile(argv[4])
    elif len(argv) == 6 and argv[1] == "resample":
        x = np.fromfile(argv[2], dtype="<i2")
        resample(x, int(argv[3]), int(argv[4])).astype("<i2").tofile(argv[5])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
