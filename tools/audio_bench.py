#!/usr/bin/python3
"""Times the resampler (120 s of 48 kHz and 44.1 kHz audio to 16 kHz) and the log-mel features
(60 s at 16 kHz) in C++ (Google Benchmark binaries) and the same work in scipy (resample_poly)
and numpy (tools/audio_oracle.py) on the same input, and prints the ratios.

Run from the repository root after a build:  /usr/bin/python3 tools/audio_bench.py [build-dir]
"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_oracle  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_inputs(folder):
    rng = np.random.default_rng(7)
    for rate in (48000, 44100):
        t = np.arange(rate * 120) / rate
        x = 0.4 * np.sin(2 * np.pi * 440 * t) + 0.05 * rng.standard_normal(len(t))
        np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tofile(f"{folder}/resample_{rate}.i16")
    t = np.arange(16000 * 60) / 16000
    x = (0.4 * np.sin(2 * np.pi * 300 * t) + 0.05 * rng.standard_normal(len(t))).astype("<f4")
    x.tofile(f"{folder}/features_60s.f32")


def cpp_times(binary, folder):
    env = dict(os.environ, VORLANE_BENCH_INPUT_DIR=folder)
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=1",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            times[b["run_name"]] = b["real_time"] * scale
    return times


def best(fn, repeat=5):
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    with tempfile.TemporaryDirectory() as folder:
        make_inputs(folder)
        cpp = cpp_times(os.path.join(build, "core", "core_bench"), folder)
        cpp.update(cpp_times(os.path.join(build, "model_runner", "model_runner_bench"), folder))
        rows = []
        for rate, up, down in ((48000, 1, 3), (44100, 160, 441)):
            x = np.fromfile(f"{folder}/resample_{rate}.i16", dtype="<i2").astype(np.float32)
            py = best(lambda: signal.resample_poly(x, up, down))
            rows.append((f"resample 120 s {rate} Hz -> 16 kHz", cpp[f"BM_Resample120s/{rate}"], py,
                         "scipy.signal.resample_poly"))
        x = np.fromfile(f"{folder}/features_60s.f32", dtype="<f4")
        py = best(lambda: audio_oracle.features(x))
        rows.append(("features 60 s at 16 kHz", cpp["BM_Features60s"], py, "numpy (tools/audio_oracle.py)"))
    print(f"{'work':36} {'C++ ms':>9} {'Python ms':>10} {'C++/Python':>11}  Python side")
    for name, c, p, what in rows:
        print(f"{name:36} {c * 1e3:9.1f} {p * 1e3:10.1f} {c / p:11.2f}  {what}")


if __name__ == "__main__":
    main()
