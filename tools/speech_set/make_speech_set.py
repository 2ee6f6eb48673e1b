"""Makes the speech set: spoken sentences with the transcripts of two independent references.

Usage: make_speech_set.py MODEL_DIR   (the folder of the int8 speech model's three files)

Each sentence of sentences.json is spoken by espeak-ng or a piper voice and kept as a 16 kHz
mono 16-bit WAV. For each, reference.json holds
  - transformers' float32 model (ParakeetForTDT.generate on ParakeetFeatureExtractor's features
    of the original weights): text, token ids, encoder frames and durations;
  - those features, as raw little-endian f32 (frames x 128) in features/<id>.f32, with their
    distance from the same maths in float64;
  - onnx-asr's end-to-end text on MODEL_DIR;
  - onnx-asr's encoder and greedy loop on MODEL_DIR fed with transformers' features (its text,
    token ids, encoder frames and durations);
  - the word error rates (wer.py) of the two texts.
The set goes to ${XDG_CACHE_HOME:-~/.cache}/vorlane/speech-set-<digest>, named after a digest of
what decides its content; when that folder exists nothing is done. Its path is the last line
printed. Progress goes to standard error.
"""
import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(HERE))
from wer import word_error_rate  # noqa: E402

SENTENCES = HERE / "sentences.json"
REQUIREMENTS = REPO / "tools" / "python" / "requirements.txt"
# Everything whose change changes the set; the model files count by their sizes.
DIGEST_SOURCES = [Path(__file__).resolve(), SENTENCES, HERE / "wer.py", REQUIREMENTS]
MODEL_FILES = ["encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt"]

SOURCE_REPO = "nvidia/parakeet-tdt-0.6b-v3"
SOURCE_REVISION = "541d1f99c6b0c3cd0b11a95167540bb8edefd82b"
VOICES_REPO = "rhasspy/piper-voices"
VOICES_REVISION = "787e2bde51f316fdd6727dbe37b765f37c766413"
PIPER_VOICES = {
    "en_US-ljspeech-medium": "en/en_US/ljspeech/medium",
    "en_US-john-medium": "en/en_US/john/medium",
    "en_GB-cori-high": "en/en_GB/cori/high",
}
ESPEAK_VOICES = {"en-us", "pt-br"}
ESPEAK_WORDS_PER_MINUTE = "140"  # below espeak-ng's 175: its Portuguese is clearer slower
SAMPLE_RATE = 16000
LEAD_SILENCE_S = 0.25  # each side, as a push-to-talk recording has around the speech
THREADS = 8


class Failure(Exception):
    pass


def log(text):
    print(f"[speech-set] {text}", file=sys.stderr, flush=True)


def run(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True)
    except FileNotFoundError:
        raise Failure(f"{command[0]} is not installed (scripts/setup installs it)")
    if done.returncode != 0:
        raise Failure(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")


def load_sentences():
    with open(SENTENCES, encoding="utf-8") as f:
        sentences = json.load(f)["sentences"]
    seen = set()
    for s in sentences:
        if s["id"] in seen:
            raise Failure(f"sentences.json: id {s['id']} is used twice")
        seen.add(s["id"])
        if s["language"] not in ("en", "pt"):
            raise Failure(f"sentences.json: {s['id']} has language {s['language']!r}")
        kind, _, name = s["voice"].partition("/")
        if not ((kind == "espeak-ng" and name in ESPEAK_VOICES) or
                (kind == "piper" and name in PIPER_VOICES)):
            raise Failure(f"sentences.json: {s['id']} has unknown voice {s['voice']!r}")
        s.setdefault("dictionary_terms", [])
        if s["dictionary_terms"] and "corrected_text" not in s:
            s["corrected_text"] = s["text"]
    return sentences


def model_files(model_dir):
    paths = [model_dir / name for name in MODEL_FILES]
    missing = [p.name for p in paths if not p.is_file()]
    if missing:
        raise Failure(f"{model_dir} lacks {', '.join(missing)} (scripts/model makes the model)")
    return paths


def set_digest(model_dir):
    h = hashlib.sha256()
    for path in DIGEST_SOURCES:
        h.update(path.name.encode() + b"\0" + path.read_bytes() + b"\0")
    for path in model_files(model_dir):
        h.update(f"{path.name} {path.stat().st_size}\n".encode())
    return h.hexdigest()[:16]


# --- speech -------------------------------------------------------------------------------------

def to_set_wav(raw, out):
    """16 kHz mono 16-bit, without dither so that a run repeats bit for bit."""
    run(["sox", "-V1", "-D", str(raw), "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16",
         "-e", "signed-integer", str(out), "pad", str(LEAD_SILENCE_S), str(LEAD_SILENCE_S)])


class Piper:
    def __init__(self):
        self.voices = {}

    def voice(self, name):
        if name not in self.voices:
            import huggingface_hub
            import onnxruntime
            from piper import PiperVoice
            files = []
            for ext in (".onnx", ".onnx.json"):
                try:
                    files.append(huggingface_hub.hf_hub_download(
                        VOICES_REPO, f"{PIPER_VOICES[name]}/{name}{ext}",
                        revision=VOICES_REVISION))
                except Exception as e:
                    raise Failure(f"could not download the piper voice {name} from {VOICES_REPO}: "
                                  f"{e}")
            voice = PiperVoice.load(files[0], config_path=files[1])
            options = onnxruntime.SessionOptions()
            options.intra_op_num_threads = 1  # one order of the sums: the same audio every run
            voice.session = onnxruntime.InferenceSession(files[0], sess_options=options,
                                                         providers=["CPUExecutionProvider"])
            self.voices[name] = voice
        return self.voices[name]

    def speak(self, name, text, out):
        from piper import SynthesisConfig
        # No generator or duration noise: the voice's mean rendition, the same every run.
        config = SynthesisConfig(noise_scale=0.0, noise_w_scale=0.0)
        with wave.open(str(out), "wb") as w:
            self.voice(name).synthesize_wav(text, w, syn_config=config)


def speak_all(sentences, out_dir, work):
    piper = Piper()
    for s in sentences:
        kind, _, name = s["voice"].partition("/")
        raw = work / f"{s['id']}.raw.wav"
        words = s.get("spoken", s["text"])
        if kind == "espeak-ng":
            run(["espeak-ng", "-v", name, "-s", ESPEAK_WORDS_PER_MINUTE, "-w", str(raw), words])
        else:
            piper.speak(name, words, raw)
        s["wav"] = f"{s['id']}.wav"
        to_set_wav(raw, out_dir / s["wav"])
        log(f"spoke {s['id']} ({s['voice']})")


def read_samples(path):
    """The WAV's samples as float32 in [-1, 1): int16 / 32768."""
    import numpy as np
    with wave.open(str(path), "rb") as w:
        if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (SAMPLE_RATE, 1, 2):
            raise Failure(f"{path} is not 16 kHz mono 16-bit")
        data = w.readframes(w.getnframes())
    return np.frombuffer(data, dtype="<i2").astype(np.float32) / 32768.0


# --- references ---------------------------------------------------------------------------------

def source_model():
    import huggingface_hub
    try:
        return huggingface_hub.snapshot_download(SOURCE_REPO, revision=SOURCE_REVISION)
    except Exception as e:
        raise Failure(f"could not download {SOURCE_REPO} at {SOURCE_REVISION}: {e}")


def float64_features(samples, mel_filters):
    """ParakeetFeatureExtractor's maths in float64 with numpy's FFT: how far its float32 output
    is from the exact values says how close two float32 implementations can be expected to be."""
    import numpy as np
    n_fft, hop, window, guard, std_guard = 512, 160, 400, 2.0 ** -24, 1e-5
    x = samples.astype(np.float64)
    x = np.concatenate([x[:1], x[1:] - 0.97 * x[:-1]])
    padded = np.pad(x, n_fft // 2)
    frames = 1 + len(x) // hop
    hann = np.zeros(n_fft)
    offset = (n_fft - window) // 2
    hann[offset:offset + window] = np.hanning(window)
    taken = padded[np.arange(frames)[:, None] * hop + np.arange(n_fft)[None, :]]
    power = np.abs(np.fft.rfft(taken * hann, axis=1)) ** 2
    log_mel = np.log(power @ mel_filters.astype(np.float64).T + guard)
    valid = len(x) // hop
    mean = log_mel[:valid].mean(axis=0)
    std = log_mel[:valid].std(axis=0, ddof=1)
    out = (log_mel - mean) / (std + std_guard)
    out[valid:] = 0.0
    return out


def transformers_reference(sentences, out_dir):
    """Features and float32 transcripts of the original weights, keyed by id."""
    import warnings

    import numpy as np
    import torch
    from transformers import AutoProcessor, ParakeetForTDT
    from transformers.utils import logging as transformers_logging

    transformers_logging.set_verbosity_error()
    transformers_logging.disable_progress_bar()
    # generate() sizes its buffer from the encoder's length and says so on every call.
    warnings.filterwarnings("ignore", message="Using the model-agnostic default")
    torch.set_num_threads(THREADS)
    torch.set_grad_enabled(False)
    source = source_model()
    processor = AutoProcessor.from_pretrained(source)
    model = ParakeetForTDT.from_pretrained(source, dtype=torch.float32).eval()
    blank = model.config.blank_token_id
    (out_dir / "features").mkdir()
    results = {}
    for s in sentences:
        samples = read_samples(out_dir / s["wav"])
        inputs = processor.feature_extractor(samples, sampling_rate=SAMPLE_RATE,
                                             return_attention_mask=True, return_tensors="pt")
        features = inputs.input_features[0].numpy().astype("<f4")
        feature_file = f"features/{s['id']}.f32"
        (out_dir / feature_file).write_bytes(np.ascontiguousarray(features).tobytes())
        exact = float64_features(samples, processor.feature_extractor.mel_filters.numpy())
        if exact.shape != features.shape:
            raise Failure(f"{s['id']}: float64 features {exact.shape}, transformers' "
                          f"{features.shape}")
        float64_distance = np.abs(features.astype(np.float64) - exact)
        generated = model.generate(input_features=inputs.input_features,
                                   attention_mask=inputs.attention_mask)
        steps = generated.sequences[0].tolist()
        step_durations = generated.durations[0].tolist()
        # Step 0 is the start token; each later step is decided at the frame the durations of
        # the steps before it reach.
        tokens, frames, durations = [], [], []
        frame = 0
        for token, duration in zip(steps[1:], step_durations[1:]):
            if token != blank:
                tokens.append(token)
                frames.append(frame)
                durations.append(duration)
            frame += duration
        text = processor.decode(tokens, skip_special_tokens=True)
        results[s["id"]] = {
            "features": {"file": feature_file, "frames": int(features.shape[0]),
                         "valid_frames": int(inputs.attention_mask[0].sum()),
                         "float64_max_abs": float(float64_distance.max()),
                         "float64_mean_abs": float(float64_distance.mean())},
            "transformers": {"text": text, "tokens": tokens, "frames": frames,
                             "durations": durations},
            "_input": (inputs.input_features[0].numpy().T[None].copy(),
                       int(inputs.attention_mask[0].sum())),
        }
        log(f"transformers {s['id']}: {text}")
    return results


def onnx_asr_folder(model_dir, work):
    """onnx-asr's view of the model folder: links to its files and the config it reads."""
    folder = work / "onnx-asr-model"
    folder.mkdir()
    for path in model_files(model_dir):
        (folder / path.name).symlink_to(path.resolve())
    (folder / "config.json").write_text(json.dumps(
        {"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8}))
    return folder


def onnx_asr_greedy(asr, features, valid_frames):
    """onnx-asr's encoder and TDT greedy loop on given features; it does not report durations,
    so its decode step is wrapped to keep the step of each emitted token."""
    import numpy as np
    decide = asr._decode
    emitted_steps = []

    def recorded(prev_tokens, prev_state, encoder_frame):
        logits, step, state = decide(prev_tokens, prev_state, encoder_frame)
        if int(logits.argmax()) != asr._blank_idx:
            emitted_steps.append(int(step))
        return logits, step, state

    asr._decode = recorded
    try:
        encoded, lengths = asr._encode(features, np.array([valid_frames], dtype=np.int64))
        tokens, frames, _ = next(asr._decoding(encoded, lengths))
    finally:
        del asr._decode
    return {"text": asr._decode_tokens(tokens, None, None).text,
            "tokens": [int(t) for t in tokens], "frames": [int(t) for t in frames],
            "durations": emitted_steps}


def onnx_asr_reference(sentences, model_dir, out_dir, work, results):
    import onnx_asr
    import onnxruntime
    options = onnxruntime.SessionOptions()
    options.intra_op_num_threads = THREADS
    model = onnx_asr.load_model("nemo-conformer-tdt", onnx_asr_folder(model_dir, work),
                                quantization="int8", sess_options=options)
    for s in sentences:
        r = results[s["id"]]
        text = model.recognize(str(out_dir / s["wav"]))
        r["onnx_asr"] = {"text": text}
        r["onnx_asr_greedy"] = onnx_asr_greedy(model.asr, *r.pop("_input"))
        log(f"onnx-asr {s['id']}: {text}")


def add_error_rates(sentences, results):
    summary = {}
    for system in ("transformers", "onnx_asr"):
        for s in sentences:
            r = results[s["id"]][system]
            r["wer"] = word_error_rate([s["text"]], [r["text"]])
        summary[system] = {}
        for language in sorted({s["language"] for s in sentences}):
            of = [s for s in sentences if s["language"] == language]
            summary[system][language] = word_error_rate(
                [s["text"] for s in of], [results[s["id"]][system]["text"] for s in of])
    return summary


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


@contextlib.contextmanager
def step(what):
    """Any failure inside as a Failure that says which step it stopped."""
    try:
        yield
    except Failure:
        raise
    except Exception as e:
        raise Failure(f"{what} failed: {type(e).__name__}: {e}") from e


def make(model_dir, out_dir, work):
    with step("reading sentences.json"):
        sentences = load_sentences()
    start = time.monotonic()
    with step("speaking the sentences"):
        speak_all(sentences, out_dir, work)
    with step("the transformers reference"):
        results = transformers_reference(sentences, out_dir)
    with step("the onnx-asr reference"):
        onnx_asr_reference(sentences, model_dir, out_dir, work, results)
    summary = add_error_rates(sentences, results)
    write_json(out_dir / "set.json", {"sentences": sentences})
    write_json(out_dir / "reference.json", {"sentences": results, "wer": summary})
    log(f"word error rates: {json.dumps(summary)}")
    log(f"made in {time.monotonic() - start:.0f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("model_dir", type=Path)
    args = parser.parse_args()
    os.environ.setdefault("HF_HUB_DISABLE_PROGRESS_BARS", "1")
    # A terminated run still removes its partial folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    try:
        digest = set_digest(args.model_dir)
        root = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "vorlane"
        out = root / f"speech-set-{digest}"
        if not (out / "set.json").is_file():
            root.mkdir(parents=True, exist_ok=True)
            with open(root / f".speech-set-{digest}.lock", "w") as lock:
                fcntl.flock(lock, fcntl.LOCK_EX)
                if not (out / "set.json").is_file():
                    build(args.model_dir.resolve(), root, out, digest)
    except Failure as e:
        print(f"speech-set: {e}", file=sys.stderr)
        return 1
    print(out)
    return 0


def build(model_dir, root, out, digest):
    """Into a temporary sibling, renamed into place once whole; leftovers of an interrupted run
    are removed first."""
    for stale in root.glob(f".speech-set-{digest}-*"):
        shutil.rmtree(stale, ignore_errors=True)
    log(f"making {out} (first time only)")
    partial = Path(tempfile.mkdtemp(dir=root, prefix=f".speech-set-{digest}-"))
    try:
        with tempfile.TemporaryDirectory(prefix="vorlane-speech-set-") as work:
            make(model_dir, partial, Path(work))
        os.rename(partial, out)
    finally:
        with contextlib.suppress(FileNotFoundError):
            shutil.rmtree(partial)


if __name__ == "__main__":
    sys.exit(main())
