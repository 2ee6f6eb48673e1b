#!/usr/bin/env python3
"""Runs the quon_layout benchmark and the same tree under yoga-layout (Node), prints both.

What differs besides the engines: yoga runs as WebAssembly under Node (the npm package is
compiled to wasm), and by default rounds every edge to whole pixels after layout, which
quon_layout does not do. So two yoga figures are printed: as shipped (with rounding) and without
rounding (point scale factor 0), the fair one for the same work. Each is a median over rounds
interleaved with quon's runs; both sides run on one thread.

The peer engine is a developer tool only: it is installed with npm into .deps/yoga-peer (not
committed, not a dependency of the product). Build first (scripts/build).
Usage: tools/layout_bench/compare.py
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
YOGA_DIR = pathlib.Path(os.environ.get("YOGA_DIR", ROOT / ".deps" / "yoga-peer"))
YOGA_VERSION = "3.2.1"
BENCH = ROOT / "build" / "quon" / "layout" / "quon_layout_bench"


def ensure_yoga() -> None:
    if (YOGA_DIR / "node_modules" / "yoga-layout" / "package.json").exists():
        return
    YOGA_DIR.mkdir(parents=True, exist_ok=True)
    subprocess.run(["npm", "install", "--prefix", str(YOGA_DIR), "--no-save", "--no-audit",
                    "--no-fund", f"yoga-layout@{YOGA_VERSION}"], check=True)


def quon() -> dict:
    out = subprocess.run([str(BENCH), "--benchmark_format=json", "--benchmark_min_time=0.5"],
                         capture_output=True, text=True, check=True).stdout
    runs = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    def ms(name):
        b = runs[name]
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        return b["real_time"] * scale
    return {"nodes": int(runs["BM_ColdLayout"]["nodes"]), "cold_ms": ms("BM_ColdLayout"),
            "one_leaf_ms": ms("BM_OneLeafChanged")}


def main() -> int:
    ensure_yoga()
    env = dict(os.environ, YOGA_DIR=str(YOGA_DIR))
    quons, yogas = [], []
    for _ in range(3):  # interleaved rounds
        quons.append(quon())
        yogas.append(json.loads(subprocess.run(
            ["node", str(ROOT / "tools" / "layout_bench" / "yoga_tree.mjs")],
            capture_output=True, text=True, check=True, env=env).stdout))
    med = statistics.median
    q = {"nodes": quons[0]["nodes"], "cold_ms": med(r["cold_ms"] for r in quons),
         "one_leaf_ms": med(r["one_leaf_ms"] for r in quons)}
    ys = {}
    for kind in ("rounded", "unrounded"):
        ys[kind] = {"nodes": yogas[0][kind]["nodes"],
                    "cold_ms": med(r[kind]["cold_ms"] for r in yogas),
                    "one_leaf_ms": med(r[kind]["one_leaf_ms"] for r in yogas)}
    rows = (("quon_layout", q), (f"yoga {YOGA_VERSION} (wasm)", ys["rounded"]),
            (f"yoga {YOGA_VERSION} (wasm), no rounding", ys["unrounded"]))
    for name, r in rows:
        print(f"{name:34} nodes {r['nodes']:6}  cold {r['cold_ms']:8.3f} ms "
              f"({r['cold_ms'] * 1000 / r['nodes']:.3f} us/node)  one leaf changed "
              f"{r['one_leaf_ms'] * 1000:8.1f} us ({r['one_leaf_ms'] * 1e6 / r['nodes']:.2f} ns/node)")
    for kind, label in (("unrounded", "without rounding (same work)"),
                        ("rounded", "with yoga's pixel rounding")):
        y = ys[kind]
        print(f"ratio quon/yoga {label}: cold {q['cold_ms'] / y['cold_ms']:.2f}, "
              f"one leaf changed {q['one_leaf_ms'] / y['one_leaf_ms']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
