"""Our runner beside onnx-asr on the real model, pair by pair, and the ratios.

For each intra-op thread count, each pair runs core_bench's BM_RealModelLoad and
BM_RealModelTranscribe (one process) and tools/speech_bench/peer.py (another) on the same WAV
and model files, the one that goes first alternating. Of each side are taken its first load in
its process, its first transcription after a load and its median one; each ratio ours / onnx-asr
is taken within its pair. Then one pair of memory runs: the service's load, transcription and
idle unload (BM_RealModelServiceMemory) beside the peer's peak. The load average is printed with
each group.

  PY=$(scripts/python-env | tail -n 1)
  $PY tools/speech_bench/compare.py --bench build-bench/core/core_bench --cpus 11-14

The model folder is --model, else $VORLANE_REAL_MODEL_DIR, else the app's user model folder.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
PEER_TRANSCRIPTIONS = 5  # as many as BM_RealModelTranscribe's iterations


def default_model() -> pathlib.Path:
    if os.environ.get("VORLANE_REAL_MODEL_DIR"):
        return pathlib.Path(os.environ["VORLANE_REAL_MODEL_DIR"])
    data = pathlib.Path(os.environ.get("XDG_DATA_HOME", pathlib.Path.home() / ".local" / "share"))
    return data / "Vorlane" / "models" / "parakeet-ultra-0.6b-v3-int8"


def load_average() -> str:
    return " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])


def pinned(cpus: str | None, cmd: list[str]) -> list[str]:
    return ["taskset", "-c", cpus, *cmd] if cpus else cmd


def run_ours(args, wav: pathlib.Path, bench_filter: str) -> dict[str, dict]:
    """The benchmarks' results by name, without the iteration suffixes."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = os.environ | {"VORLANE_REAL_MODEL_DIR": str(args.model), "VORLANE_BENCH_SPEECH": str(wav)}
        env.pop("VORLANE_BENCH_SMOKE", None)
        cmd = [str(args.bench), f"--benchmark_filter={bench_filter}",
               f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        done = subprocess.run(pinned(args.cpus, cmd), env=env, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"ours failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
        report = json.loads(pathlib.Path(out.name).read_text())
    runs = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        runs[b["name"].split("/iterations")[0]] = b
    return runs


def run_peer(args, threads: int, wav: pathlib.Path, transcriptions: int) -> dict:
    cmd = [sys.executable, str(HERE / "peer.py"), "--model", str(args.model), "--wav", str(wav),
           "--threads", str(threads), "--transcriptions", str(transcriptions)]
    done = subprocess.run(pinned(args.cpus, cmd), capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"peer failed ({done.returncode}):\n{done.stderr}")
    return json.loads(done.stdout.strip().splitlines()[-1])


def spread(values: list[float], digits: int = 1) -> str:
    return f"{statistics.median(values):.{digits}f} [{min(values):.{digits}f}..{max(values):.{digits}f}]"


class Pairs:
    """One figure of both sides over the pairs."""

    def __init__(self, label: str):
        self.label, self.ours, self.peer = label, [], []

    def add(self, ours: float, peer: float) -> None:
        self.ours.append(ours)
        self.peer.append(peer)

    def line(self) -> str:
        ratios = [a / b for a, b in zip(self.ours, self.peer)]
        return (f"  {self.label:12s} ours {spread(self.ours):24s} onnx-asr {spread(self.peer):24s}"
                f" ratio {spread(ratios, 3)}")


def compare_at(args, threads: int, wav: pathlib.Path) -> None:
    before = load_average()
    load, transcribe, first = Pairs("load"), Pairs("transcribe"), Pairs("first after")
    shares, ours_texts, peer_texts = [], set(), set()

    def ours():
        runs = run_ours(args, wav, f"BM_RealModel(Load|Transcribe)/threads:{threads}/")
        return runs[f"BM_RealModelLoad/threads:{threads}"], runs[f"BM_RealModelTranscribe/threads:{threads}"]

    for pair in range(args.pairs):
        if pair % 2 == 0:
            (ours_load, ours_run), peer = ours(), run_peer(args, threads, wav, PEER_TRANSCRIPTIONS)
        else:
            peer, (ours_load, ours_run) = run_peer(args, threads, wav, PEER_TRANSCRIPTIONS), ours()
        load.add(ours_load["first_ms"], peer["load_ms"])
        transcribe.add(ours_run["median_ms"], statistics.median(peer["transcribe_ms"]))
        first.add(ours_run["first_ms"], peer["first_transcribe_ms"])
        shares.append(ours_run["own_share"] * 100)
        ours_texts.add(ours_run["label"])
        peer_texts.add(peer["text"])
    print(f"\n{threads} intra-op thread(s); load average before {before}, after {load_average()}")
    for row in (load, transcribe, first):
        print(row.line())
    print(f"  ours outside ONNX Runtime: {spread(shares, 2)} % of a transcription")
    if ours_texts != peer_texts or len(ours_texts) != 1:
        print(f"  TEXTS DIFFER: ours {sorted(ours_texts)} onnx-asr {sorted(peer_texts)}")
    else:
        print(f"  same text: {next(iter(ours_texts))}")


def compare_memory(args, wav: pathlib.Path) -> None:
    before = load_average()
    mem = run_ours(args, wav, "BM_RealModelServiceMemory")["BM_RealModelServiceMemory"]
    peer = run_peer(args, 4, wav, 1)
    print(f"\nmemory, 4 threads, load + one transcription (MiB); load average {before}")
    print(f"  ours     before {mem['rss_before_mb']:6.1f}  peak {mem['peak_rss_mb']:7.1f}"
          f" (+{mem['peak_rss_mb'] - mem['rss_before_mb']:.1f})"
          f"  loaded {mem['rss_loaded_mb']:7.1f}  after the idle unload {mem['rss_after_unload_mb']:6.1f}"
          f" (+{mem['rss_after_unload_mb'] - mem['rss_before_mb']:.1f} over before, of which"
          f" {mem['file_growth_mb']:.1f} in mapped files; the unload took {mem['unload_ms']:.0f} ms)")
    print(f"  onnx-asr before {peer['rss_before_load_mb']:6.1f}  peak {peer['peak_rss_mb']:7.1f}"
          f" (+{peer['peak_rss_mb'] - peer['rss_before_load_mb']:.1f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", type=pathlib.Path, default=ROOT / "build-bench" / "core" / "core_bench")
    parser.add_argument("--model", type=pathlib.Path, default=default_model())
    parser.add_argument("--threads", default="1,2,4", help="intra-op thread counts, comma-separated")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--cpus", help="taskset's CPU list for every run, e.g. 11-14")
    parser.add_argument("--no-memory", action="store_true", help="skip the memory pair")
    args = parser.parse_args()
    if not args.bench.exists():
        sys.exit(f"no benchmark program at {args.bench} (build the core_bench target)")
    if not (args.model / "encoder-model.int8.onnx").exists():
        sys.exit(f"no model in {args.model} (--model or VORLANE_REAL_MODEL_DIR)")

    with tempfile.TemporaryDirectory(prefix="speech-bench-") as tmp:
        wav = pathlib.Path(tmp) / "speech.wav"
        subprocess.run([str(HERE / "make_speech.sh"), str(wav)], check=True)
        print(f"model {args.model}; cpus {args.cpus or 'any'}; {args.pairs} pairs per thread count")
        print("times in ms: median [min..max] over the pairs; ratio = ours / onnx-asr within a pair")
        for threads in args.threads.split(","):
            compare_at(args, int(threads), wav)
        if not args.no_memory:
            compare_memory(args, wav)
    return 0


if __name__ == "__main__":
    sys.exit(main())
