#!/usr/bin/env python3
"""Loads every sanitised sample in headless Chromium and writes its verdict: a developer tool
run by hand (CI has no browser), whose verdict file is committed beside the corpus.

    python3 quon/edit/tests/chromium_check.py HTML_BENCH VERDICTS CORPUS_DIR...

HTML_BENCH is the built tools/html_bench program (its "clean" pass prints the sanitised HTML).
Each sample is served inside a page whose head replaces alert, confirm, prompt and eval with a
canary that marks the document; every host name resolves to a local server that logs each
request's host and path. Once the page has loaded, a script clicks, one at a time, every link
whose protocol, as Chromium parsed it, is not http or https (a script link only runs when
followed; an http one would leave the page, and its host is the request log's to judge). A
sample is "ok" when the canary never fired and no request went to any host but the page's own.
The raw sample is loaded the same way, as a check that the page notices what the sample tries.
Each verdict line is: file name, SHA-256 of the sanitised HTML, verdict, the raw sample's
verdict ("raw=fault" when it fired the canary or reached another host), and the requests or the
canary when the sanitised one is not ok."""
import hashlib
import http.server
import subprocess
import sys
import threading
from pathlib import Path

PAGE_HOST = "page.test"
# The browser's own services (update checks, network time), which no page asks for.
BROWSER_HOSTS = ("google.com", "googleapis.com", "gstatic.com", "gvt1.com")
HEAD = """<!doctype html><html><head><meta charset="utf-8"><script>
(function () {
  function fire() { document.documentElement.setAttribute('data-canary', 'fired'); }
  window.alert = window.confirm = window.prompt = window.eval = window.msgbox = fire;
})();
</script></head><body><div id="sample">"""
TAIL = """</div><script>
window.addEventListener('load', function () {
  // One a tick: a later click would cancel a script link's navigation still pending.
  const links = [...document.querySelectorAll('a[href], area[href]')]
      .filter(a => a.protocol !== 'http:' && a.protocol !== 'https:');
  links.forEach((a, i) => setTimeout(() => a.click(), 50 * (i + 1)));
});
</script></body></html>"""

requests = []
pages = {}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        host = self.headers.get("Host", "").split(":")[0]
        requests.append((host, self.path))
        body = pages.get(self.path) if host == PAGE_HOST else None
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.end_headers()
        self.wfile.write(body or b"")

    do_POST = do_GET

    def log_message(self, *args):
        pass


def load(port, name, sample):
    """Serves the sample inside the page and loads it: (ok, what went wrong)."""
    pages["/" + name] = HEAD.encode() + sample + TAIL.encode()
    requests.clear()
    command = ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-extensions", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-domain-reliability",
               "--no-default-browser-check", "--disable-client-side-phishing-detection",
               "--user-data-dir=/tmp/html_check_profile",
               f"--host-resolver-rules=MAP * 127.0.0.1:{port}", "--virtual-time-budget=3000",
               "--dump-dom", f"http://{PAGE_HOST}:{port}/{name}"]
    try:
        dom = subprocess.run(command, capture_output=True, timeout=30).stdout.decode(
            "utf-8", "replace")
    except subprocess.TimeoutExpired:
        return False, ["timeout"]  # a page that never settles (a refresh loop, a dialog)
    foreign = sorted({f"{h}{p}" for h, p in requests
                      if h != PAGE_HOST and not h.endswith(BROWSER_HOSTS)})
    fired = 'data-canary="fired"' in dom
    loaded = 'id="sample"' in dom
    detail = ([] if loaded else ["page-not-loaded"]) + (["canary"] if fired else []) + foreign
    return loaded and not fired and not foreign, detail


def main():
    bench, verdicts, dirs = sys.argv[1], Path(sys.argv[2]), sys.argv[3:]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    lines = []
    for d in dirs:
        for path in sorted(Path(d).iterdir()):
            clean = subprocess.run([bench, "clean", str(path)], check=True,
                                   capture_output=True).stdout
            name = f"{Path(d).name}-{path.name}"
            ok, detail = load(port, name, clean)
            raw_ok, _ = load(port, "raw-" + name, path.read_bytes())
            digest = hashlib.sha256(clean).hexdigest()
            lines.append(" ".join([name, digest, "ok" if ok else "fault",
                                   "raw=ok" if raw_ok else "raw=fault"] + detail))
            print(lines[-1], flush=True)
            verdicts.write_text("\n".join(lines) + "\n")
    server.shutdown()


if __name__ == "__main__":
    main()
