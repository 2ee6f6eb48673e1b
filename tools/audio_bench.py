#!/usr/bin/python3
"""Times the resampler (120 s of 48 kHz and 44.1 kHz audio to 16 kHz) and the log-mel features
(60 s at 16 kHz) in C++ (Google Benchmark binaries) beside peers doing the same work on the same
input, and prints the ratios, each a median over the medians of interleaved rounds, everything on
one thread and one processor.

- Resampling: scipy's resample_poly given this resampler's own filter (its output then matches
  ours within one sample step), and, beside it, resample_poly with its own shorter default
  filter, which is much weaker and so less work. Also the processor's floor for the resampler's
  multiplies and adds (BM_MultiplyAddLimit*) and the SSE2 and AVX2 paths on their own.
- Features: tools/features_fftw (the same computation in C over FFTW, built here with cc) and the
  numpy oracle (tools/audio_oracle.py), whose dense mel product on reference BLAS is slow for
  reasons of its own.

Run from the repository root after a build:  /usr/bin/python3 tools/audio_bench.py [build-dir]
Needs libfftw3-dev for the C reference (it is skipped without it).
"""
import os

for _var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_var] = "1"

import json  # noqa: E402
import shutil  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import timeit  # noqa: E402

import numpy as np  # noqa: E402
from scipy import signal  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audio_oracle  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUNDS = int(os.environ.get("VORLANE_BENCH_ROUNDS", "5"))
PASS_BAND = 0.44
HALF_WIDTH_ZEROS = 24.0


def make_inputs(folder):
    rng = np.random.default_rng(7)
    for rate in (48000, 44100):
        t = np.arange(rate * 120) / rate
        x = 0.4 * np.sin(2 * np.pi * 440 * t) + 0.05 * rng.standard_normal(len(t))
        np.clip(np.round(x * 32767), -32768, 32767).astype("<i2").tofile(f"{folder}/resample_{rate}.i16")
    t = np.arange(16000 * 60) / 16000
    x = (0.4 * np.sin(2 * np.pi * 300 * t) + 0.05 * rng.standard_normal(len(t))).astype("<f4")
    x.tofile(f"{folder}/features_60s.f32")


def our_filter(rate, up, down):
    """The resampler's kernel as one FIR at rate x up: Blackman-windowed sinc, its pass band
    ending at 0.44 x the lower rate, at unit gain (resample_poly multiplies it by up itself)."""
    cutoff = min(rate, 16000) * PASS_BAND / rate
    half = int(np.ceil(HALF_WIDTH_ZEROS / (2.0 * cutoff)))
    # Tap offsets of the upsampled filter, in input samples: m / up for m in [-half up, half up].
    m = np.arange(-half * up + 1, half * up)
    x = m / up
    window = np.where(np.abs(x) <= half, 0.42 + 0.5 * np.cos(np.pi * x / half)
                      + 0.08 * np.cos(2 * np.pi * x / half), 0.0)
    h = np.sinc(2 * cutoff * x) * window
    return h / h.sum()


def golden_gap(rate, up, down, h):
    """How far scipy with our filter lands from this resampler's committed output."""
    base = os.path.join(ROOT, "core", "tests", "goldens", f"resample_{rate}_16000")
    x = np.fromfile(base + ".in.i16", dtype="<i2").astype(np.float64)
    ours = np.fromfile(base + ".out.i16", dtype="<i2").astype(np.float64)
    theirs = np.clip(np.round(signal.resample_poly(x, up, down, window=h)), -32768, 32767)
    n = min(len(ours), len(theirs))
    return int(np.abs(ours[:n] - theirs[:n]).max())


def cpp_times(binary, folder, pattern):
    env = dict(os.environ, VORLANE_BENCH_INPUT_DIR=folder)
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_filter={pattern}",
                          "--benchmark_min_time=0.5", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            times[b["run_name"]] = b["real_time"] * scale
    return times


def median_of(fn, repeat=5):
    return statistics.median(timeit.repeat(fn, number=1, repeat=repeat))


def build_fftw_reference(folder):
    cc = shutil.which("cc") or shutil.which("gcc")
    source = os.path.join(ROOT, "tools", "features_fftw", "features_fftw.c")
    binary = os.path.join(folder, "features_fftw")
    if not cc:
        return None
    built = subprocess.run([cc, "-std=c11", "-O2", "-ffp-contract=off", source, "-lfftw3f", "-lm",
                            "-o", binary], capture_output=True, text=True)
    if built.returncode != 0:
        print("features_fftw not built (install libfftw3-dev):", built.stderr.strip().splitlines()[-1:],
              file=sys.stderr)
        return None
    return binary


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[-1]})  # one processor for every side
    samples = {}  # name -> list of per-round medians
    def add(name, value):
        samples.setdefault(name, []).append(value)

    with tempfile.TemporaryDirectory() as folder:
        make_inputs(folder)
        fftw = build_fftw_reference(folder)
        inputs = {rate: np.fromfile(f"{folder}/resample_{rate}.i16", dtype="<i2").astype(np.float32)
                  for rate in (48000, 44100)}
        filters = {(rate, up, down): our_filter(rate, up, down)
                   for rate, up, down in ((48000, 1, 3), (44100, 160, 441))}
        features_in = np.fromfile(f"{folder}/features_60s.f32", dtype="<f4")

        for rnd in range(ROUNDS):
            cpp = cpp_times(os.path.join(build, "core", "core_bench"), folder,
                            "Resample120s|MultiplyAddLimit")
            cpp.update(cpp_times(os.path.join(build, "model_runner", "model_runner_bench"), folder,
                                 "Features60s"))
            for name, t in cpp.items():
                add(name, t)
            for (rate, up, down), h in filters.items():
                x = inputs[rate]
                add(f"scipy ours {rate}", median_of(lambda: signal.resample_poly(x, up, down, window=h)))
                add(f"scipy default {rate}", median_of(lambda: signal.resample_poly(x, up, down)))
            add("numpy features", median_of(lambda: audio_oracle.features(features_in), repeat=3))
            if fftw:
                out = subprocess.run([fftw, f"{folder}/features_60s.f32", "11"], check=True,
                                     capture_output=True, text=True).stdout
                add("fftw features", float(out))

        if fftw:
            subprocess.run([fftw, f"{folder}/features_60s.f32", "1", f"{folder}/fftw.out"], check=True,
                           capture_output=True)
            ref = np.fromfile(f"{folder}/fftw.out", dtype="<f4").reshape(-1, 128)
            gap = float(np.abs(ref - audio_oracle.features(features_in)).max())
            print(f"features_fftw against the numpy oracle: largest difference {gap:.2e}")

    med = {name: statistics.median(v) for name, v in samples.items()}
    limit_sse2 = med.get("BM_MultiplyAddLimitSse2")
    limit_avx2 = med.get("BM_MultiplyAddLimitAvx2")
    print(f"{ROUNDS} interleaved rounds; each figure is the median over rounds of per-round medians.")
    print(f"{'work':40} {'C++ ms':>9} {'peer ms':>9} {'C++/peer':>9}  peer")
    rows = []
    for rate in (48000, 44100):
        c = med[f"BM_Resample120s/{rate}"]
        rows.append((f"resample 120 s {rate} Hz -> 16 kHz", c, med[f"scipy ours {rate}"],
                     "scipy resample_poly, our filter"))
        rows.append(("", c, med[f"scipy default {rate}"], "scipy resample_poly, its default filter"))
    c = med["BM_Features60s"]
    if "fftw features" in med:
        rows.append(("features 60 s at 16 kHz", c, med["fftw features"], "C over FFTW (tools/features_fftw)"))
    rows.append(("" if "fftw features" in med else "features 60 s at 16 kHz", c, med["numpy features"],
                 "numpy (tools/audio_oracle.py)"))
    for name, c, p, what in rows:
        print(f"{name:40} {c * 1e3:9.2f} {p * 1e3:9.2f} {c / p:9.2f}  {what}")
    print()
    print("resampling 48 kHz against the multiply-add floor (1.92 M outputs x 164 taps):")
    for path, key in (("default", "BM_Resample120s/48000"), ("SSE2", "BM_Resample120sSse2/48000"),
                      ("AVX2", "BM_Resample120sAvx2/48000")):
        if key not in med:
            continue
        line = f"  {path:8} {med[key] * 1e3:7.2f} ms"
        if limit_sse2:
            line += f"   {med[key] / limit_sse2:5.2f} x the SSE2 floor ({limit_sse2 * 1e3:.2f} ms)"
        if limit_avx2:
            line += f"   {med[key] / limit_avx2:5.2f} x the AVX2 floor ({limit_avx2 * 1e3:.2f} ms)"
        print(line)
    for rate, up, down in ((48000, 1, 3), (44100, 160, 441)):
        print(f"scipy with our filter against our goldens at {rate} Hz: largest difference "
              f"{golden_gap(rate, up, down, filters[(rate, up, down)])} sample steps")


if __name__ == "__main__":
    main()
