#!/usr/bin/python3
"""Writes the resampler, clean-up and feature goldens from the numpy oracle (tools/audio_oracle.py).

Run from the repository root: /usr/bin/python3 tools/audio_goldens.py
Files are raw little-endian arrays; the C++ tests know their shapes.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_oracle  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESAMPLE_DIR = os.path.join(ROOT, "core", "tests", "goldens")
FEATURE_DIR = os.path.join(ROOT, "model_runner", "tests", "goldens")

# (name, rate, tone amplitude, DC offset): the gain applied, capped at 2.5, not applied, and a
# recording at another rate.
ENHANCE_CASES = [("gain", 16000, 0.5, 0.0), ("capped", 16000, 0.1, 0.0), ("nogain", 16000, 0.7, 0.0),
                 ("dc_44100", 44100, 0.3, 0.2)]

# (from, to, input samples)
RESAMPLE_CASES = [(48000, 16000, 4800), (44100, 16000, 4410), (96000, 16000, 4800),
                  (8000, 16000, 800), (44056, 16000, 4406), (22050, 16000, 2205)]


def test_signal_i16(rate, n, seed):
    """Two tones, a chirp and noise: content across the band, with some clipping-free headroom."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    x = (0.3 * np.sin(2 * np.pi * 440 * t) + 0.2 * np.sin(2 * np.pi * 3000 * t) +
         0.2 * np.sin(2 * np.pi * (100 + 4000 * t) * t) + 0.1 * rng.standard_normal(n))
    return np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")


def main():
    os.makedirs(RESAMPLE_DIR, exist_ok=True)
    os.makedirs(FEATURE_DIR, exist_ok=True)
    for i, (src, dst, n) in enumerate(RESAMPLE_CASES):
        x = test_signal_i16(src, n, seed=i)
        base = os.path.join(RESAMPLE_DIR, f"resample_{src}_{dst}")
        x.tofile(base + ".in.i16")
        audio_oracle.resample(x, src, dst).astype("<i2").tofile(base + ".out.i16")

    for i, (name, rate, amplitude, dc) in enumerate(ENHANCE_CASES):
        rng = np.random.default_rng(50 + i)
        t = np.arange(3000) / rate
        x = amplitude * np.sin(2 * np.pi * 1000 * t) + 0.02 * rng.standard_normal(len(t)) + dc
        x = np.clip(np.round(x * 32767), -32768, 32767).astype("<i2")
        base = os.path.join(RESAMPLE_DIR, f"enhance_{name}")
        x.tofile(base + ".in.i16")
        audio_oracle.enhance(x, rate).astype("<i2").tofile(base + ".out.i16")

    rng = np.random.default_rng(100)
    n = 8000  # 0.5 s at 16 kHz: 51 frames
    t = np.arange(n) / 16000
    x = (0.4 * np.sin(2 * np.pi * 300 * t) * np.sin(2 * np.pi * 3 * t) +
         0.2 * np.sin(2 * np.pi * (200 + 6000 * t) * t) + 0.05 * rng.standard_normal(n)).astype("<f4")
    x.tofile(os.path.join(FEATURE_DIR, "features.in.f32"))
    audio_oracle.features(x).astype("<f4").tofile(os.path.join(FEATURE_DIR, "features.out.f32"))
    audio_oracle.mel_filterbank().astype("<f4").tofile(os.path.join(FEATURE_DIR, "mel_filterbank.f32"))
    power = audio_oracle.power_spectrogram(
        np.concatenate([x[:1], x[1:] - np.float32(0.97) * x[:-1]]).astype(np.float32))
    power.astype("<f4").tofile(os.path.join(FEATURE_DIR, "power_spectrogram.f32"))


if __name__ == "__main__":
    main()
