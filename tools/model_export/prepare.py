"""Prepares the speech model folder from the hub's original weights and prints its path.

Downloads the source files named in manifest.json at its pinned revision with the hub's
standard client, checks them against their digests, exports and quantizes them (export.py) into
a temporary sibling of the model folder, checks the three results against the manifest and only
then renames the sibling into place. An intact folder is recognised at once (its files' sizes,
times and inodes as last verified; a full check with --verify). Every failure leaves what was
already valid and ends with one line saying what went wrong.

Usage: prepare.py [FOLDER] [--verify]   (FOLDER: the app's user model folder by default)
"""
import argparse
import hashlib
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST = os.path.join(HERE, "manifest.json")
GIB = 1 << 30


class Failure(Exception):
    pass


def step(text):
    print(f"[model] {text}", file=sys.stderr, flush=True)


def user_model_folder(name):
    """The folder where the app looks for a downloaded model, found the way the app finds it."""
    override = os.environ.get("VORLANE_PARAKEET_MODEL_DIR", "").strip()
    if override:
        return os.path.abspath(override)
    data = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(data):
        home = os.environ.get("HOME") or os.path.expanduser("~")
        data = os.path.join(home, ".local", "share")
    return os.path.join(data, "Vorlane", "models", name)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()


def check_file(path, expected, what):
    """Raises Failure unless `path` has the manifest's size and digest."""
    try:
        size = os.path.getsize(path)
    except OSError as e:
        raise Failure(f"{what} is missing: {e.strerror} ({path})")
    if size != expected["size"]:
        raise Failure(f"{what} has {size} bytes, the manifest says {expected['size']} ({path})")
    got = sha256_of(path)
    if got != expected["sha256"]:
        raise Failure(f"{what} has SHA-256 {got}, the manifest says {expected['sha256']} ({path})")


class Stamps:
    """What was last verified of each folder, in the user's cache: a file whose size, time and
    inode are unchanged since its digest matched needs no second reading."""

    def __init__(self):
        cache = os.environ.get("XDG_CACHE_HOME", "")
        if not os.path.isabs(cache):
            cache = os.path.join(os.path.expanduser("~"), ".cache")
        self.path = os.path.join(cache, "vorlane", "model-verified.json")
        try:
            with open(self.path, encoding="utf-8") as f:
                self.data = json.load(f)
        except (OSError, ValueError):
            self.data = {}

    @staticmethod
    def key(path):
        st = os.stat(path)
        return [st.st_size, st.st_mtime_ns, st.st_ino]

    def intact(self, folder, files):
        seen = self.data.get(folder, {})
        try:
            return all(seen.get(name) == [*self.key(os.path.join(folder, name)), spec["sha256"]]
                       for name, spec in files.items())
        except OSError:
            return False

    def remember(self, folder, files):
        self.data[folder] = {name: [*self.key(os.path.join(folder, name)), spec["sha256"]]
                             for name, spec in files.items()}
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(self.path), prefix=".model-verified.")
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(self.data, f, indent=1)
        os.replace(tmp, self.path)


def folder_is_intact(folder, files, stamps, verify):
    if not all(os.path.isfile(os.path.join(folder, name)) for name in files):
        return False
    if not verify and stamps.intact(folder, files):
        return True
    try:
        for name, spec in files.items():
            check_file(os.path.join(folder, name), spec, name)
    except Failure as e:
        step(f"the folder is not intact: {e}")
        return False
    stamps.remember(folder, files)
    return True


def need_space(folder, needed, what):
    while not os.path.isdir(folder):
        folder = os.path.dirname(folder)
    free = shutil.disk_usage(folder).free
    if free < needed:
        raise Failure(f"not enough disk space for {what}: {free / GIB:.1f} GB free in {folder}, "
                      f"{needed / GIB:.1f} GB needed")


def hub_failure(error, repository, revision, name):
    from huggingface_hub import errors
    where = f"{repository} at revision {revision[:8]} ({name})"
    # The client wraps the hub's answer in "not in the local cache"; the answer is in the chain.
    status, cause = None, error
    while cause is not None and status is None:
        status = getattr(getattr(cause, "response", None), "status_code", None)
        cause = cause.__cause__ or cause.__context__
    if status in (401, 403) or isinstance(error, errors.GatedRepoError):
        return Failure(f"the hub refused {where} (HTTP {status or 403}): it does not serve that "
                       "model to this machine")
    if status == 404 or isinstance(error, (errors.RepositoryNotFoundError,
                                           errors.RevisionNotFoundError,
                                           errors.EntryNotFoundError)):
        return Failure(f"the hub has no {where} (HTTP 404)")
    if status is not None:
        return Failure(f"the hub answered HTTP {status} for {where}")
    if isinstance(error, errors.LocalEntryNotFoundError):
        return Failure(f"the hub could not be reached for {where}, and it is not in the local "
                       "cache")
    return Failure(f"downloading {where} failed: {error}")


def download_source(manifest):
    """The source files in the hub's cache, each checked; returns their folder."""
    from huggingface_hub import constants, hf_hub_download
    source = manifest["source"]
    repository, revision = source["repository"], source["revision"]
    folder = None
    for name, spec in source["files"].items():
        cached = None
        try:
            cached = hf_hub_download(repository, name, revision=revision, local_files_only=True)
        except Exception:
            pass
        if cached is None:
            need_space(constants.HF_HUB_CACHE, spec["size"] + (256 << 20), f"downloading {name}")
            step(f"downloading {name} ({spec['size'] / (1 << 20):.0f} MB) of {repository}")
            try:
                cached = hf_hub_download(repository, name, revision=revision)
            except Exception as e:  # the hub client's errors, network failures
                raise hub_failure(e, repository, revision, name) from None
        step(f"checking {name}")
        check_file(cached, spec, f"the downloaded {name}")
        folder = os.path.dirname(cached)
    return folder


def prepare(folder, verify):
    with open(MANIFEST, encoding="utf-8") as f:
        manifest = json.load(f)
    files = manifest["files"]
    stamps = Stamps()
    if folder_is_intact(folder, files, stamps, verify):
        step(f"the model folder is intact: {folder}")
        return
    step(f"preparing {folder} from {manifest['source']['repository']} at revision "
         f"{manifest['source']['revision'][:8]}")
    source = download_source(manifest)
    parent = os.path.dirname(folder)
    os.makedirs(parent, exist_ok=True)
    # The float32 graphs, their quantized copies and the exporter's memory-mapped reads, beside
    # the folder.
    need_space(parent, manifest["export_space"], "exporting the model")
    work = tempfile.mkdtemp(dir=parent, prefix=f".{os.path.basename(folder)}.partial-")
    try:
        step("exporting and quantizing (about a minute; 9 GB of memory at most)")
        sys.path.insert(0, HERE)
        import export
        export.export(source, work)
        for name, spec in files.items():
            step(f"checking {name}")
            check_file(os.path.join(work, name), spec, f"the exported {name}")
        for name in os.listdir(work):
            if name not in files:
                raise Failure(f"the export left an unexpected file {name}")
        os.chmod(work, 0o755)
        old = None
        if os.path.lexists(folder):
            old = tempfile.mkdtemp(dir=parent, prefix=f".{os.path.basename(folder)}.old-")
            os.rename(folder, os.path.join(old, "folder"))
        os.rename(work, folder)
        work = None
        if old:
            shutil.rmtree(old, ignore_errors=True)
    finally:
        if work:
            shutil.rmtree(work, ignore_errors=True)
    stamps.remember(folder, files)
    step(f"the model folder is ready: {folder}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--verify", action="store_true",
                        help="check every file's digest even when the folder looks unchanged")
    args = parser.parse_args()
    with open(MANIFEST, encoding="utf-8") as f:
        name = json.load(f)["folder"]
    folder = os.path.abspath(args.folder) if args.folder else user_model_folder(name)
    try:
        prepare(folder, args.verify)
    except Failure as e:
        print(f"[model] failed: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"[model] failed: {e.strerror or e} ({e.filename or folder})", file=sys.stderr)
        return 1
    print(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
