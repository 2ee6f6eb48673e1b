#!/usr/bin/env python3
"""Runs the quon_layout benchmark and the same tree under yoga-layout (Node), prints both.

The peer engine is a developer tool only: it is installed with npm into .deps/yoga-peer (not
committed, not a dependency of the product). Build first (scripts/build).
Usage: tools/layout_bench/compare.py
"""
import json
import os
import pathlib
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
    q = quon()
    env = dict(os.environ, YOGA_DIR=str(YOGA_DIR))
    y = json.loads(subprocess.run(["node", str(ROOT / "tools" / "layout_bench" / "yoga_tree.mjs")],
                                  capture_output=True, text=True, check=True, env=env).stdout)
    for name, r in (("quon_layout", q), ("yoga-layout " + YOGA_VERSION, y)):
        print(f"{name:22} nodes {r['nodes']:6}  cold {r['cold_ms']:8.3f} ms "
              f"({r['cold_ms'] * 1000 / r['nodes']:.3f} us/node)  one leaf changed "
              f"{r['one_leaf_ms'] * 1000:8.1f} us ({r['one_leaf_ms'] * 1e6 / r['nodes']:.2f} ns/node)")
    print(f"ratio quon/yoga: cold {q['cold_ms'] / y['cold_ms']:.2f}, "
          f"one leaf changed {q['one_leaf_ms'] / y['one_leaf_ms']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
