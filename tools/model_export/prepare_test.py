"""The model folder's preparation, driven through its command line as scripts/model runs it.

Failures are real answers of the hub where it can give them (a repository it refuses, a file it
does not have); the export itself is replaced by a stand-in that writes small files, so that a
case takes milliseconds instead of a minute. Exits 77 (skipped) when the hub cannot be reached.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PREPARE = os.path.join(HERE, "prepare.py")
REAL = json.load(open(os.path.join(HERE, "manifest.json"), encoding="utf-8"))

# A tiny real file of the served repository stands in for the weights.
SOURCE_FILE = "config.json"
FILES = {"encoder-model.int8.onnx": b"e" * 2000, "decoder_joint-model.int8.onnx": b"d" * 2000,
         "vocab.txt": b"v" * 2000}

# Run instead of the real exporter: writes FILES, or what EXPORT_WRITES says (JSON).
STAND_IN_EXPORT = '''
import json, os
def export(source, out, float32_only=False):
    assert os.path.isfile(os.path.join(source, "config.json"))
    files = json.loads(os.environ["EXPORT_WRITES"])
    for name, text in files.items():
        with open(os.path.join(out, name), "w") as f:
            f.write(text)
'''


def spec(data):
    return {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}


class Prepare(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.tool = os.path.join(root, "tool")
        os.makedirs(self.tool)
        with open(PREPARE, encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(self.tool, "prepare.py"), "w", encoding="utf-8") as f:
            f.write(text)
        with open(os.path.join(self.tool, "export.py"), "w", encoding="utf-8") as f:
            f.write(STAND_IN_EXPORT)
        source = REAL["source"]["files"][SOURCE_FILE]
        self.manifest = {
            "source": {"repository": REAL["source"]["repository"],
                       "revision": REAL["source"]["revision"],
                       "files": {SOURCE_FILE: source}},
            "folder": "model",
            # The stand-in export writes a few kilobytes; the real one's 4 GB would make the cases
            # depend on this disk's free space.
            "export_space": 1 << 20,
            "files": {name: spec(data) for name, data in FILES.items()},
        }
        self.folder = os.path.join(root, "data", "model")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(root, "cache"),
                        EXPORT_WRITES=json.dumps({k: v.decode() for k, v in FILES.items()}))
        self.env.pop("VORLANE_PARAKEET_MODEL_DIR", None)

    def tearDown(self):
        self.tmp.cleanup()

    def run_prepare(self, *args, writes=None):
        with open(os.path.join(self.tool, "manifest.json"), "w", encoding="utf-8") as f:
            json.dump(self.manifest, f)
        env = dict(self.env)
        if writes is not None:
            env["EXPORT_WRITES"] = json.dumps(writes)
        return subprocess.run([sys.executable, os.path.join(self.tool, "prepare.py"),
                               self.folder, *args], env=env, capture_output=True, text=True,
                              timeout=300)

    def write_folder(self, files):
        os.makedirs(self.folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(data)

    def leftovers(self):
        parent = os.path.dirname(self.folder)
        return sorted(n for n in os.listdir(parent) if n != "model") if os.path.isdir(parent) \
            else []

    def test_prepares_the_folder_and_prints_it_then_finds_it_intact(self):
        first = self.run_prepare()
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(first.stdout.strip().splitlines()[-1], self.folder)
        for name, data in FILES.items():
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertEqual(self.leftovers(), [])
        # Intact: no download or export again (a source the hub refuses would fail the run).
        self.manifest["source"]["repository"] = "istupakov/parakeet-tdt-0.6b-v3-onnx"
        second = self.run_prepare()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("intact", second.stderr)

    def test_a_changed_file_is_found_by_verify_and_the_folder_made_anew(self):
        self.assertEqual(self.run_prepare().returncode, 0)
        path = os.path.join(self.folder, "vocab.txt")
        stat = os.stat(path)
        with open(path, "r+b") as f:
            f.write(b"X")
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))  # same size and time
        again = self.run_prepare("--verify")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("vocab.txt has SHA-256", again.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), FILES["vocab.txt"])

    def test_failures_say_what_went_wrong_and_keep_the_valid_folder(self):
        cases = [
            ("a repository the hub refuses",
             {"repository": "istupakov/parakeet-tdt-0.6b-v3-onnx"}, None, "HTTP 403"),
            ("a file the hub does not have",
             {"files": {"no-such-file.json": {"size": 1, "sha256": "0" * 64}}}, None, "HTTP 404"),
            ("a source whose digest differs",
             {"files": {SOURCE_FILE: {"size": REAL["source"]["files"][SOURCE_FILE]["size"],
                                      "sha256": "0" * 64}}}, None, "SHA-256"),
            ("an export whose digest differs", {},
             {**{k: v.decode() for k, v in FILES.items()}, "vocab.txt": "w" * 2000},
             "the exported vocab.txt has SHA-256"),
            ("an export that leaves a file out", {},
             {"vocab.txt": "v" * 2000}, "the exported encoder-model.int8.onnx is missing"),
        ]
        kept = {"encoder-model.int8.onnx": b"old", "vocab.txt": b"old vocabulary"}
        for what, source_change, writes, message in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                self.write_folder(kept)
                self.manifest["source"].update(source_change)
                result = self.run_prepare(writes=writes)
                self.assertEqual(result.returncode, 1, result.stderr)
                last = result.stderr.strip().splitlines()[-1]
                self.assertTrue(last.startswith("[model] failed: "), last)
                self.assertIn(message, last)
                self.assertEqual(result.stdout, "")
                self.assertEqual(sorted(os.listdir(self.folder)), sorted(kept))
                self.assertEqual(self.leftovers(), [])

    def test_too_little_disk_space_is_said_before_anything_is_written(self):
        # Sizes far larger than any disk here.
        huge_download = {SOURCE_FILE: REAL["source"]["files"][SOURCE_FILE],
                         "model.safetensors": {"size": 1 << 60, "sha256": "0" * 64}}
        cases = [("downloading model.safetensors", {"source_files": huge_download}),
                 ("exporting the model", {"export_space": 1 << 60})]
        self.env["HF_HUB_CACHE"] = os.path.join(self.tmp.name, "hub")
        source_files = self.manifest["source"]["files"]
        for what, change in cases:
            with self.subTest(what):
                self.manifest["source"]["files"] = change.get("source_files", source_files)
                self.manifest["export_space"] = change.get("export_space", 1 << 20)
                result = self.run_prepare()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"not enough disk space for {what}", result.stderr)
                self.assertFalse(os.path.exists(self.folder))
                self.assertEqual(self.leftovers(), [])


def hub_reachable():
    from huggingface_hub import hf_hub_download
    try:
        hf_hub_download(REAL["source"]["repository"], SOURCE_FILE,
                        revision=REAL["source"]["revision"])
        return True
    except Exception:
        return False


if __name__ == "__main__":
    if not hub_reachable():
        print(f"the model hub cannot be reached for {REAL['source']['repository']}",
              file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else 77)
    unittest.main()
