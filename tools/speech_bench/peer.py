"""The peer of core/bench/real_model_bench.cpp: onnx-asr over the same model files.

In one process: loads the model (both sessions and the vocabulary, ready to transcribe) with
the app's session options at the given intra-op thread count, transcribes the WAV once (the
first transcription after the load, timed on its own), then `--transcriptions` times (WAV file to
text, whole), and prints one JSON line: the load in ms, the transcriptions in ms, the text, and
the resident memory before the load and at its peak over the load and the first transcription.

  python peer.py --model DIR --wav FILE --threads 4 --transcriptions 5
"""

import argparse
import json
import os
import pathlib
import sys
import tempfile
import time

import onnxruntime as rt
import onnx_asr

MODEL_FILES = ("encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt")
CONFIG = {"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8}


def status_mb(field: str) -> float:
    """A field of /proc/self/status given in kB (VmRSS, VmHWM), in MiB."""
    for line in pathlib.Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024
    return float("nan")


def model_folder(model: pathlib.Path, into: pathlib.Path) -> pathlib.Path:
    """A folder of links to the model's files plus the config.json onnx-asr reads; the model
    folder itself is never written."""
    for name in MODEL_FILES:
        (into / name).symlink_to((model / name).resolve())
    (into / "config.json").write_text(json.dumps(CONFIG))
    return into


def session_options(threads: int) -> rt.SessionOptions:
    """The app's options: intra-op threads as asked, one inter-op thread, every optimisation."""
    options = rt.SessionOptions()
    options.intra_op_num_threads = threads
    options.inter_op_num_threads = 1
    options.graph_optimization_level = rt.GraphOptimizationLevel.ORT_ENABLE_ALL
    return options


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", type=pathlib.Path, required=True)
    parser.add_argument("--wav", type=pathlib.Path, required=True)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--transcriptions", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="speech-bench-peer-") as tmp:
        folder = model_folder(args.model, pathlib.Path(tmp))
        rss_before = status_mb("VmRSS")
        start = time.perf_counter()
        model = onnx_asr.load_model(
            "nemo-conformer-tdt",
            folder,
            quantization="int8",
            sess_options=session_options(args.threads),
            providers=["CPUExecutionProvider"],
        )
        load_ms = (time.perf_counter() - start) * 1e3
        wav = str(args.wav)
        start = time.perf_counter()
        text = model.recognize(wav)
        first_ms = (time.perf_counter() - start) * 1e3
        peak = status_mb("VmHWM")
        times = []
        for _ in range(args.transcriptions):
            start = time.perf_counter()
            again = model.recognize(wav)
            times.append((time.perf_counter() - start) * 1e3)
            if again != text:
                print(f"peer: the text changed between runs: {text!r} / {again!r}", file=sys.stderr)
                return 1
    print(
        json.dumps(
            {
                "threads": args.threads,
                "load_ms": load_ms,
                "first_transcribe_ms": first_ms,
                "transcribe_ms": times,
                "text": text,
                "rss_before_load_mb": rss_before,
                "peak_rss_mb": peak,
                "onnxruntime": rt.__version__,
                "pid": os.getpid(),
            }
        )
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
