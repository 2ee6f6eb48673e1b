#!/usr/bin/env python3
"""Renders the layout fixtures in headless Chromium and records every box as JSON.

Each fixture is an HTML fragment: one root <div> tree with inline styles. The page gives every
div the layout engine's defaults (display flex, border-box sizing), so the same fragment means
the same thing to Chromium and to the engine's tests. Boxes are listed in document order as
border-box location relative to the parent's border box, and size, in CSS pixels.

Usage: tools/layout_oracle/generate.py [fixture names...]   (default: every fixture)
Needs /usr/bin/chromium (Debian package "chromium"); CI does not run this, it reads the goldens.
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "quon" / "layout" / "tests" / "fixtures"
GOLDENS = ROOT / "quon" / "layout" / "tests" / "goldens"
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body {{ margin: 0; padding: 0; }}
div {{ box-sizing: border-box; display: flex; position: static; min-width: auto; }}
#out {{ display: none; }}
</style></head><body>{fragment}<pre id="out"></pre><script>
const root = document.body.firstElementChild;
const boxes = [];
function zero(el) {{
  boxes.push({{x: 0, y: 0, w: 0, h: 0}});
  for (const c of el.children) zero(c);
}}
function walk(el, parentRect) {{
  if (getComputedStyle(el).display === 'none') {{ zero(el); return; }}
  const r = el.getBoundingClientRect();
  const px = parentRect ? parentRect.left : 0, py = parentRect ? parentRect.top : 0;
  boxes.push({{x: r.left - px, y: r.top - py, w: r.width, h: r.height}});
  for (const c of el.children) walk(c, r);
}}
walk(root, null);
document.getElementById('out').textContent = JSON.stringify(boxes);
</script></body></html>
"""


def render(fragment: str) -> list:
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "page.html"
        page.write_text(PAGE.format(fragment=fragment), encoding="utf-8")
        profile = pathlib.Path(tmp) / "profile"
        profile.mkdir()
        cmd = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
               "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--hide-scrollbars",
               f"--user-data-dir={profile}", "--window-size=800,600", "--dump-dom",
               page.as_uri()]
        dom = subprocess.run(cmd, capture_output=True, text=True, timeout=120, check=True).stdout
    m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
    if not m:
        raise RuntimeError("no boxes in the dumped page")
    return json.loads(m.group(1))


def main() -> int:
    names = sys.argv[1:] or sorted(p.stem for p in FIXTURES.glob("*.html"))
    GOLDENS.mkdir(parents=True, exist_ok=True)
    for name in names:
        fragment = (FIXTURES / f"{name}.html").read_text(encoding="utf-8").strip()
        boxes = render(fragment)
        rounded = [{k: round(v, 4) for k, v in b.items()} for b in boxes]
        out = GOLDENS / f"{name}.json"
        out.write_text(json.dumps({"fixture": name, "boxes": rounded}, indent=None) + "\n",
                       encoding="utf-8")
        print(f"{name}: {len(boxes)} boxes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
